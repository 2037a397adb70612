// The program as the main window's store sees it: every command recorded,
// answers (or failures, or answers that never come) set by the test.
import type { StoreNative } from "../../src/store/appStore";
import type { Settings } from "../../src/native/types";

type Answer = unknown | { fail: string } | "hang";

export class FakeStoreNative {
  calls: Array<[string, unknown?]> = [];
  settings: Settings = { ui_language: "zh", hotkey: "Alt+Space", trigger_lock_threshold: 5000, api_key: "sk-user-secret" };
  answers = new Map<string, Answer[]>();

  // The next call of `cmd` answers `answer` (once); later calls fall back to the defaults.
  next(cmd: string, ...answers: Answer[]) {
    this.answers.set(cmd, [...(this.answers.get(cmd) ?? []), ...answers]);
    return this;
  }
  names = () => this.calls.map((c) => c[0]);
  writes = () => this.calls.filter((c) => c[0] === "update_settings").map((c) => c[1] as Settings);

  private call<T>(cmd: string, arg: unknown, fallback: () => T): Promise<T> {
    this.calls.push(arg === undefined ? [cmd] : [cmd, arg]);
    const queued = this.answers.get(cmd);
    const answer = queued?.length ? queued.shift() : undefined;
    if (answer === "hang") return new Promise<T>(() => {});
    if (answer && typeof answer === "object" && "fail" in answer) return Promise.reject(new Error((answer as { fail: string }).fail));
    return Promise.resolve(answer === undefined ? fallback() : (answer as T));
  }

  api: StoreNative = {
    getSettings: () => this.call("get_settings", undefined, () => structuredClone(this.settings)),
    updateSettings: (s) =>
      this.call("update_settings", s, () => {
        this.settings = structuredClone(s);
        return null;
      }),
    checkAccessibilityPermission: () => this.call("check_accessibility_permission", undefined, () => true),
    requestAccessibilityPermission: () => this.call("request_accessibility_permission", undefined, () => true),
    startRecording: () => this.call("start_recording", undefined, () => null),
    stopRecording: () => this.call("stop_recording", undefined, () => "final text"),
    getAudioDevices: () => this.call("get_audio_devices", undefined, () => [{ name: "Mic" }]),
    getMicConfig: () => this.call("get_mic_config", undefined, () => ({ devices: [{ name: "Mic" }], preferences: [] })),
    updateMicPreferences: (p) => this.call("update_mic_preferences", p, () => null),
    checkMicrophoneAvailable: () => this.call("check_microphone_available", undefined, () => true),
    setLaunchAtLogin: (enabled) => this.call("set_launch_at_login", enabled, () => null),
    processSelectedText: (action) => this.call("process_selected_text", action, () => null),
    respondDeviceRemember: (accepted) => this.call("respond_device_remember", accepted, () => null),
    getAppState: () => this.call("get_app_state", undefined, () => ({ recording_state: "Idle", connection_state: "Connected" })),
  };
}
