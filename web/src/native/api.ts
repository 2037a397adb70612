// One typed function per command the pages invoke. Names and argument keys
// are the program's command table; components call these, never `invoke`
// with a bare string.
import { Channel, invoke } from "./bridge";
import type {
  AppStateSnapshot,
  TouchpadAccess,
  AudioDevice,
  DownloadEvent,
  MicConfigResponse,
  MicPreference,
  Settings,
  TextAction,
  UpdateInfo,
} from "./types";

export const getSettings = () => invoke<Settings>("get_settings");
export const updateSettings = (settings: Settings) => invoke<null>("update_settings", { settings });
export const checkAccessibilityPermission = () => invoke<boolean>("check_accessibility_permission");
export const requestAccessibilityPermission = () => invoke<boolean>("request_accessibility_permission");
export const checkTouchpadAccess = () => invoke<TouchpadAccess>("check_touchpad_access");
export const startRecording = () => invoke<null>("start_recording");
export const stopRecording = () => invoke<string>("stop_recording");
export const resetRecordingState = () => invoke<null>("reset_recording_state");
export const getAudioDevices = () => invoke<AudioDevice[]>("get_audio_devices");
export const getMicConfig = () => invoke<MicConfigResponse>("get_mic_config");
export const updateMicPreferences = (preferences: MicPreference[]) =>
  invoke<null>("update_mic_preferences", { preferences });
export const checkMicrophoneAvailable = () => invoke<boolean>("check_microphone_available");
export const setLaunchAtLogin = (enabled: boolean) => invoke<null>("set_launch_at_login", { enabled });
export const processSelectedText = (action: TextAction) => invoke<null>("process_selected_text", { action });
export const respondDeviceRemember = (accepted: boolean) => invoke<null>("respond_device_remember", { accepted });
export const getAppState = () => invoke<AppStateSnapshot>("get_app_state");
export const updateAuthState = (isSignedIn: boolean, authToken?: string | null) =>
  invoke<null>("update_auth_state", authToken == null ? { isSignedIn } : { isSignedIn, authToken });
export const startAuthCallbackServer = () => invoke<number>("start_auth_callback_server");
export const getBackendUrl = () => invoke<string>("get_backend_url");
export const showMainWindow = () => invoke<null>("show_main_window");
export const checkForUpdate = () => invoke<UpdateInfo | null>("check_for_update");
export const downloadAndInstallUpdate = (onEvent: Channel<DownloadEvent>) =>
  invoke<null>("download_and_install_update", { onEvent });
export const restartApp = () => invoke<null>("restart_app");
export const showOverlay = () => invoke<null>("show_overlay");
export const ensureOverlayVisible = () => invoke<null>("ensure_overlay_visible");
export const setOverlayInteractive = (interactive: boolean) =>
  invoke<null>("set_overlay_interactive", { interactive });
export const logFrontend = (message: string) => invoke<null>("log_frontend", { message });
