// The trigger picker's choices turned into the settings it writes: always the
// whole trigger, with `hotkey` kept equal to the keyboard trigger's hotkey.
import { normalizeVoiceInputTrigger } from "../../store/settings";
import type { Settings } from "../../native/types";

export const MOUSE_CHOICES = [
  ["disabled", "triggerDisabled"],
  ["middle_button_press", "triggerMouseMiddleButtonPress"],
  ["side_button_1_press", "triggerMouseSideButton1Press"],
  ["side_button_2_press", "triggerMouseSideButton2Press"],
] as const;

export const TOUCHPAD_CHOICES = [
  ["disabled", "triggerDisabled"],
  ["three_finger_press", "triggerTouchpadThreeFingerPress"],
  ["four_finger_press", "triggerTouchpadFourFingerPress"],
] as const;

export interface TriggerEdit {
  keyboardMode?: "hotkey" | "disabled";
  hotkey?: string; // a newly recorded hotkey also switches the keyboard trigger on
  mouse?: string;
  touchpad?: string;
}

export interface Trigger {
  keyboard: { mode: "hotkey" | "disabled"; hotkey: string };
  mouse: string;
  touchpad: string;
}

export function currentTrigger(settings: Settings): Trigger {
  const t = normalizeVoiceInputTrigger(settings.voice_input_trigger, settings.hotkey);
  return {
    keyboard: { mode: t.keyboard?.mode === "disabled" ? "disabled" : "hotkey", hotkey: t.keyboard?.hotkey ?? "" },
    mouse: t.mouse ?? "disabled",
    touchpad: t.touchpad ?? "disabled",
  };
}

export function triggerUpdate(settings: Settings, edit: TriggerEdit): Partial<Settings> {
  const now = currentTrigger(settings);
  const keyboard = { ...now.keyboard };
  if (edit.keyboardMode) keyboard.mode = edit.keyboardMode;
  if (edit.hotkey !== undefined) {
    keyboard.hotkey = edit.hotkey;
    keyboard.mode = "hotkey";
  }
  const trigger = { keyboard, mouse: edit.mouse ?? now.mouse, touchpad: edit.touchpad ?? now.touchpad };
  return { voice_input_trigger: trigger, hotkey: keyboard.hotkey };
}

// The touchpad trigger is offered where the program watches a touchpad: on a
// Mac and on Linux (read from the program, since a web view's user agent does
// not tell it reliably). Without an answer, a Mac user agent decides.
export function touchpadOffered(os: string | null, userAgent: string): boolean {
  if (os) return os === "macos" || os === "linux";
  return /Mac|iPhone|iPad/.test(userAgent);
}
