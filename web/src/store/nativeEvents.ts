// Subscribes the main window's store to the program's events. Registered
// once per page load by the window's root; the returned function removes
// every listener (and allows a new registration).
import { listen as bridgeListen, emit as bridgeEmit } from "../native/bridge";
import { showMainWindow } from "../native/api";
import { fillText } from "../i18n";
import { playSound, preloadSounds, type SoundName } from "../lib/sound";
import { micErrorText, uiLanguageOf, type AppStore, type RecordingState } from "./appStore";

export interface EventPorts {
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  showMainWindow(): Promise<void>;
  play(name: SoundName, volume: number): void;
  preload(): void;
  // One callback per animation frame at most.
  frame(fn: () => void): void;
  isSignedIn(): boolean;
  log(context: string, e: unknown): void;
}

export const defaultEventPorts = (isSignedIn: () => boolean): EventPorts => ({
  listen: bridgeListen,
  emit: bridgeEmit,
  // The program shows and focuses its windows; a page may not (its grants).
  showMainWindow: async () => void (await showMainWindow()),
  play: (name, volume) => void playSound(name, volume),
  preload: () => void preloadSounds(),
  frame: (fn) => void requestAnimationFrame(() => fn()),
  isSignedIn,
  log: (context, e) => console.warn(context, e instanceof Error ? e.message : e),
});

type Payload = Record<string, unknown>;
const record = (p: unknown): Payload => (typeof p === "object" && p !== null ? (p as Payload) : {});
const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

function warningText(store: AppStore, p: Payload): string {
  const code = str(p.code);
  if (code === "SILENT_INPUT") return store.t("warningSilentInput");
  if (code === "MIC_DEVICE_UNAVAILABLE") return micErrorText(uiLanguageOf(store.get()));
  if (code === "NO_VALID_SPEECH") return store.t("warningNoValidSpeech");
  return str(p.message) || store.t("warningRecordingInput");
}

function reactions(store: AppStore, ports: EventPorts): Record<string, (payload: unknown) => void> {
  const { actions, get } = store;
  const state = (s: RecordingState) => () => actions.setRecordingState(s);
  const sound = (name: SoundName) => {
    const s = get().settings;
    if (s?.play_sounds) ports.play(name, typeof s.sound_volume === "number" ? s.sound_volume : 0.7);
  };
  let pendingLevel: number | null = null;
  const selected = (action: "translate" | "polish") => () => {
    if (ports.isSignedIn()) return void actions.processSelectedText(action);
    ports.emit("show_login_tip").catch(() => {});
    ports.showMainWindow().catch((e) => ports.log("show_main_window failed:", e));
  };
  return {
    recording_pending: state("pending"),
    recording_locked: state("locked"),
    recording_discarded: state("idle"),
    recording_cancelled: state("idle"),
    recording_started: () => {
      if (get().recordingState === "recording") return;
      sound("start");
      store.set({ recordingState: "recording", transcriptionText: "", refinedHistoryText: "", draftTranscriptionText: "", rawCommittedText: "", error: null, isFinal: false });
    },
    recording_processing: () => {
      sound("stop");
      actions.setRecordingState("processing");
    },
    recording_stopped: (p) => {
      actions.setRecordingState("idle");
      const text = str(p) ?? "";
      if (text) actions.setTranscription({ text, isFinal: true });
    },
    audio_level: (p) => {
      const level = typeof p === "number" ? p : Number(record(p).level);
      if (!Number.isFinite(level)) return;
      const scheduled = pendingLevel !== null;
      pendingLevel = level;
      if (scheduled) return;
      ports.frame(() => {
        store.set({ audioLevel: pendingLevel ?? 0 });
        pendingLevel = null;
      });
    },
    transcription: (p) => {
      const r = record(p);
      actions.setTranscription({
        text: str(r.text) ?? "", isFinal: r.is_final === true, wasCorrected: r.was_corrected === true,
        isRefined: r.is_llm_refined === true, originalText: r.original_text as string | null | undefined,
        committedText: r.committed_text as string | null | undefined, previewText: r.preview_text as string | null | undefined,
      });
    },
    websocket_connected: () => actions.setConnectionState("connected"),
    websocket_disconnected: () => actions.setConnectionState("disconnected"),
    connection_state_changed: (p) => str(p) !== undefined && actions.setConnectionState(str(p)!),
    auth_token_invalid: (p) => actions.tokenRefused(record(p).server_reachable === true),
    error: (p) => actions.setError(str(record(p).message) ?? str(p)),
    recording_error: (p) => actions.setError(str(record(p).message) ?? str(p)),
    recording_warning: (p) => {
      const r = record(p);
      if (r.code === "SILENT_INPUT" || r.code === "MIC_DEVICE_UNAVAILABLE") store.set({ hasMicrophoneAvailable: false });
      actions.showNotice(warningText(store, r), "warning", 5000);
    },
    audio_device_auto_switched: (p) => {
      const to = str(record(p).to) || store.t("micAutoSwitchedDefault");
      actions.showNotice(fillText(store.t("micAutoSwitchedTo"), "{device}", to), "info", 4200);
      store.set({ hasMicrophoneAvailable: true });
      void actions.loadSettings();
      void actions.loadAudioDevices();
    },
    auto_stop_silence: () => {
      if (get().recordingState === "recording") void actions.stopRecording();
    },
    hotkey_translate: selected("translate"),
    hotkey_polish: selected("polish"),
    device_remember_prompt: (p) => actions.showDeviceRememberPrompt(str(record(p).device_name) ?? "", str(record(p).platform) ?? ""),
    service_busy: () => actions.showNotice(store.t("asrServiceBusy"), "warning", 5000),
  };
}

export async function registerNativeEvents(store: AppStore, ports: EventPorts, getAppState: () => Promise<{ connection_state?: string } | null>): Promise<() => void> {
  ports.preload();
  const unlisteners: Array<() => void> = [];
  for (const [event, handler] of Object.entries(reactions(store, ports))) {
    unlisteners.push(await ports.listen(event, handler));
  }
  try {
    const snapshot = await getAppState();
    if (typeof snapshot?.connection_state === "string") store.actions.setConnectionState(snapshot.connection_state.toLowerCase());
  } catch (e) {
    ports.log("get_app_state failed:", e);
  }
  return () => unlisteners.forEach((u) => u());
}
