// The settings record as the main window handles it: the fall-back shown
// before (or instead of) the program's record, and the normalisers applied
// to every record read or written.
import { detectUiLanguage } from "../i18n";
import type { Settings, VoiceInputAnimationMode, VoiceInputTrigger } from "../native/types";

export const SYSTEM_DEFAULT_DEVICE = "__system_default__";
export const DEFAULT_HOTKEY = "CommandOrControl+Shift+Space";

// Shown when the program's record cannot be read. It is display only: it is
// never written over the user's file (see the settings writer).
export const fallbackSettings: Readonly<Settings> = Object.freeze({
  hotkey: DEFAULT_HOTKEY,
  alternative_hotkey: null,
  mic_preferences: [{ device_id: SYSTEM_DEFAULT_DEVICE, enabled: true }],
  language: "auto",
  model: "whisper-1",
  api_key: null,
  enable_correction: true,
  capture_input_context: true,
  enable_correction_collection: true,
  injection_method: "Auto",
  auto_inject: true,
  play_sounds: true,
  sound_volume: 0.7,
  show_floating_window: true,
  ui_language: "en",
  launch_at_login: false,
  voice_input_trigger: { keyboard: { mode: "hotkey" as const, hotkey: DEFAULT_HOTKEY }, mouse: "disabled", touchpad: "disabled" },
  trigger_activation_delay: 300,
  trigger_min_recording_duration: 500,
  trigger_lock_threshold: 2000,
  trigger_silence_timeout: 10000,
  voice_input_animation_mode: "status_only",
  voice_mode: "Normal",
  whisper_strategy: null,
  theme: "dark",
  translate_hotkey: null,
  polish_hotkey: null,
  translate_target_language: "en",
  force_opus_transport: true,
  opus_frame_ms: 20,
  opus_bitrate_bps: 24000,
  opus_adaptive: false,
  opus_max_frame_ms: 20,
  auto_check_update: true,
});

export function fallbackWithDetectedLanguage(): Settings {
  return structuredClone({ ...fallbackSettings, ui_language: detectUiLanguage() }) as Settings;
}

export function normalizeAnimationMode(value: unknown): VoiceInputAnimationMode {
  if (value === "multi_line" || value === "single_line" || value === "status_only") return value;
  return value === true ? "single_line" : "status_only";
}

const MOUSE: Record<string, string> = {
  middle_button_press: "middle_button_press",
  side_button_1_press: "side_button_1_press",
  side_button_2_press: "side_button_2_press",
  middle_click: "middle_button_press",
  middle_double_click: "middle_button_press",
  side_button_1: "side_button_1_press",
  side_button_2: "side_button_2_press",
};
const TOUCHPAD: Record<string, string> = {
  two_finger_press: "two_finger_press",
  three_finger_press: "three_finger_press",
  four_finger_press: "four_finger_press",
  three_finger_tap: "three_finger_press",
  four_finger_tap: "four_finger_press",
  five_finger_tap: "four_finger_press",
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const lookup = (table: Record<string, string>, v: unknown) =>
  typeof v === "string" && Object.hasOwn(table, v) ? table[v] : "disabled";

export function normalizeVoiceInputTrigger(value: unknown, fallbackHotkey?: string | null): VoiceInputTrigger {
  const fallback = typeof fallbackHotkey === "string" && fallbackHotkey ? fallbackHotkey : DEFAULT_HOTKEY;
  if (!isRecord(value)) return { keyboard: { mode: "hotkey", hotkey: fallback }, mouse: "disabled", touchpad: "disabled" };
  const keyboard = isRecord(value.keyboard) ? value.keyboard : {};
  const given = typeof keyboard.hotkey === "string" ? keyboard.hotkey.trim() : "";
  return {
    keyboard: { mode: keyboard.mode === "disabled" ? "disabled" : "hotkey", hotkey: given || fallback },
    mouse: lookup(MOUSE, value.mouse),
    touchpad: lookup(TOUCHPAD, value.touchpad),
  };
}

const fixLanguage = (v: unknown) => (v === "en" || v === "zh" ? v : "en");

// A record as read from the program, made safe for the views.
export function normalizeLoadedSettings(record: Settings): Settings {
  if (!isRecord(record)) throw new Error("the settings record is not an object");
  const trigger = normalizeVoiceInputTrigger(record.voice_input_trigger, record.hotkey);
  return {
    ...record,
    ui_language: fixLanguage(record.ui_language),
    voice_input_trigger: trigger,
    hotkey: trigger.keyboard?.hotkey ?? DEFAULT_HOTKEY,
    voice_input_animation_mode: normalizeAnimationMode(
      record.voice_input_animation_mode ?? record.enable_realtime_transcription,
    ),
  };
}

// `base` overlaid with `partial`, the trigger normalised and the hotkey
// following the keyboard trigger.
export function mergeSettings(base: Settings, partial: Partial<Settings>): Settings {
  const merged: Settings = { ...base, ...partial };
  const trigger = normalizeVoiceInputTrigger(
    partial.voice_input_trigger ?? merged.voice_input_trigger,
    partial.hotkey ?? base.hotkey,
  );
  return { ...merged, voice_input_trigger: trigger, hotkey: trigger.keyboard?.hotkey ?? DEFAULT_HOTKEY };
}
