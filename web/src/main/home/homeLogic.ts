// Decisions of the home view that need no page: what the record button does
// and says in each recording state, which error texts belong to the
// microphone card, and how a platform name reads in the device dialog.
import type { RecordingState } from "../../store/appStore";

export type RecordAction = "start" | "stop" | "reset" | "none";

// Idle starts, recording stops, a busy state resets (so the window shortcut
// can free a stuck session); pending and locked belong to the trigger that
// started them.
export function recordAction(state: RecordingState): RecordAction {
  switch (state) {
    case "idle":
      return "start";
    case "recording":
      return "stop";
    case "processing":
    case "injecting":
      return "reset";
    default:
      return "none";
  }
}

export const isBusy = (state: RecordingState) => state === "processing" || state === "injecting";

// The text key of the button's caption, and whether "..." follows it.
export function recordCaption(state: RecordingState): { key: string; ellipsis: boolean } {
  if (state === "recording") return { key: "stopRecording", ellipsis: false };
  if (isBusy(state)) return { key: state, ellipsis: true };
  return { key: "startRecording", ellipsis: false };
}

const MIC_ERROR_WORDS = ["no audio input device", "microphone", "audio error", "silent input", "no microphone input"];
const MIC_ERROR_WORDS_ZH = ["麦克风", "未检测到"];

// Errors about the microphone go to the microphone card, every other one to
// the error dialog.
export function isMicrophoneError(error: string | null | undefined): boolean {
  if (!error) return false;
  const lower = error.toLowerCase();
  return MIC_ERROR_WORDS.some((w) => lower.includes(w)) || MIC_ERROR_WORDS_ZH.some((w) => error.includes(w));
}

const PLATFORM_NAMES: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux" };

export const platformName = (platform: string) => PLATFORM_NAMES[platform] ?? platform;

// Ctrl+Shift+Space (Cmd+Shift+Space on a Mac keyboard) while the window has the focus.
export function isRecordShortcut(e: Pick<KeyboardEvent, "code" | "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">): boolean {
  const space = e.code === "Space" || e.key === " ";
  return space && e.shiftKey && (e.ctrlKey || e.metaKey) && !e.altKey;
}
