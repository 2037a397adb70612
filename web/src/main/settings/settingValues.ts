// What each control shows for a stored value (missing values shown as the
// program's defaults) and what it writes back.
import { normalizeAnimationMode } from "../../store/settings";
import type { Settings } from "../../native/types";

export const VOLUME = { min: 0, max: 100, step: 5, missing: 0.7 } as const;
export const ACTIVATION = { min: 200, max: 500, step: 50, missing: 300 } as const;
export const LOCK = { min: 2000, max: 10000, step: 500, missing: 5000, on: 5000, off: 0 } as const;

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
const num = (v: unknown, missing: number) => (typeof v === "number" && Number.isFinite(v) ? v : missing);

export const flag = (v: unknown, missing: boolean) => (typeof v === "boolean" ? v : missing);

export const volumeSlider = (s: Settings) => clamp(Math.round(num(s.sound_volume, VOLUME.missing) * 100), VOLUME.min, VOLUME.max);
export const volumeFromSlider = (slider: number) => clamp(slider, VOLUME.min, VOLUME.max) / 100;

export const activationDelay = (s: Settings) => clamp(num(s.trigger_activation_delay, ACTIVATION.missing), ACTIVATION.min, ACTIVATION.max);

export const lockThreshold = (s: Settings) => num(s.trigger_lock_threshold, LOCK.missing);
export const lockOn = (s: Settings) => lockThreshold(s) > 0;
export const lockSlider = (s: Settings) => clamp(lockThreshold(s), LOCK.min, LOCK.max);
export const lockSeconds = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

export const shownTheme = (s: Settings): "light" | "dark" => (s.theme === "light" ? "light" : "dark");
export const shownAnimationMode = (s: Settings) => normalizeAnimationMode(s.voice_input_animation_mode);
export const shownWhisperStrategy = (s: Settings) => (typeof s.whisper_strategy === "string" ? s.whisper_strategy : "V2Spectral");
export const shownInjectionMethod = (s: Settings) => (typeof s.injection_method === "string" ? s.injection_method : "Auto");
export const shownTargetLanguage = (s: Settings) => (typeof s.translate_target_language === "string" ? s.translate_target_language : "en");

export const WHISPER_STRATEGIES = [
  ["None", "whisperNone"],
  ["V1Basic", "whisperV1Basic"],
  ["V2Spectral", "whisperV2Spectral"],
  ["V3MultiBand", "whisperV3MultiBand"],
  ["V4SpectralDomain", "whisperV4SpectralDomain"],
] as const;

export const INJECTION_METHODS = [
  ["Auto", "auto"],
  ["Accessibility", "accessibilityApi"],
  ["Clipboard", "clipboard"],
  ["KeyboardSimulation", "keyboard"],
] as const;

export const SPEECH_LANGUAGES = [
  ["auto", "autoDetect"],
  ["zh-CN", "chinese"],
  ["en-US", "english"],
] as const;

// Shown under their own names in both interface languages.
export const TARGET_LANGUAGES = [
  ["en", "English"], ["zh", "中文"], ["ja", "日本語"], ["ko", "한국어"], ["es", "Español"],
  ["fr", "Français"], ["de", "Deutsch"], ["ru", "Русский"], ["pt", "Português"], ["it", "Italiano"],
] as const;
