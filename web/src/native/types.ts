// Records exchanged with the program. Field names are the program's own
// (snake_case); fields this UI does not read are carried along untouched.

export type VoiceInputAnimationMode = "multi_line" | "single_line" | "status_only";

export interface VoiceInputTrigger {
  keyboard?: { mode?: "disabled" | "hotkey"; hotkey?: string | null } | null;
  mouse?: string | null;
  touchpad?: string | null;
  [field: string]: unknown;
}

export interface Settings {
  hotkey?: string | null;
  voice_input_trigger?: VoiceInputTrigger | null;
  voice_input_animation_mode?: unknown;
  enable_realtime_transcription?: unknown;
  enable_animation?: unknown;
  play_sounds?: boolean;
  [field: string]: unknown;
}

export type RecordingStateName = "Idle" | "Recording" | "Processing" | "Injecting" | string;

export interface AppStateSnapshot {
  recording_state: RecordingStateName;
  connection_state?: string;
  transcription_text?: string;
  is_final?: boolean;
  asr_committed_text?: string;
  asr_preview_text?: string;
  audio_level?: number;
  peak_level?: number;
  recording_duration_ms?: number;
  error?: string | null;
}

export interface AudioDevice {
  id?: string;
  name: string;
  is_default?: boolean;
  [field: string]: unknown;
}

export interface MicPreference {
  [field: string]: unknown;
}

export interface MicConfigResponse {
  [field: string]: unknown;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes?: string | null;
  pubDate?: string | null;
  updatePolicy?: "silent" | "soft" | "forced";
  isMandatory?: boolean;
  // Why this copy cannot install updates itself (null when it can).
  installBlocked?: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number; downloaded?: number; total?: number | null } }
  | { event: "Finished"; data?: unknown };

export type TextAction = "translate" | "polish";
// check_touchpad_access: whether the touchpad trigger can work on this machine, or why not.
export type TouchpadAccess = "available" | "no_touchpad" | "no_access" | "failed";
export type TipKind = "info" | "warning" | "error";
