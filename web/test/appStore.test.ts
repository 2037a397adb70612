import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore, INIT_CALL_LIMIT_MS, type StoreEffects } from "../src/store/appStore";
import { fallbackSettings, normalizeAnimationMode, normalizeVoiceInputTrigger } from "../src/store/settings";
import { FakeStoreNative } from "./support/fakeStoreNative";

let native: FakeStoreNative;
let effects: StoreEffects & { tips: Array<[string, string, number]>; logs: string[] };
let store: ReturnType<typeof createAppStore>;

beforeEach(() => {
  vi.useFakeTimers();
  native = new FakeStoreNative();
  const tips: Array<[string, string, number]> = [];
  const logs: string[] = [];
  effects = {
    tips, logs,
    tip: (m, k, ms) => tips.push([m, k, ms]),
    log: (context, e) => logs.push(`${context} ${e instanceof Error ? e.message : String(e)}`),
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  };
  store = createAppStore(native.api, effects);
});

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("settings are never written from the fall-back", () => {
  it("a failed read then a language change re-reads and writes the user's record, not the fall-back", async () => {
    native.next("get_settings", { fail: "disk busy" });
    await store.actions.initializeApp();
    expect(store.get().settings?.trigger_lock_threshold).toBe(fallbackSettings.trigger_lock_threshold);
    expect(store.get().settingsSynced).toBe(false);

    store.actions.setUILanguage("en");
    await settle();
    expect(native.writes()).toEqual([expect.objectContaining({ ui_language: "en", trigger_lock_threshold: 5000, hotkey: "Alt+Space", api_key: "sk-user-secret" })]);
    expect(store.get().settingsSynced).toBe(true);
  });

  it("refuses the write when the re-read fails too, and the user's file stays as it was", async () => {
    native.next("get_settings", { fail: "disk busy" }, { fail: "still busy" });
    await store.actions.initializeApp();
    const before = structuredClone(native.settings);
    store.actions.setUILanguage("en");
    await settle();
    expect(native.writes()).toEqual([]);
    expect(native.settings).toEqual(before);
    expect(store.get().error).toMatch(/not saved/);
    expect(effects.tips.at(-1)?.[1]).toBe("error");
  });

  it("a hanging read falls back after the limit and still writes nothing from the fall-back", async () => {
    native.next("get_settings", "hang", { fail: "still busy" });
    const init = store.actions.initializeApp();
    await vi.advanceTimersByTimeAsync(INIT_CALL_LIMIT_MS);
    await init;
    expect(store.get().isInitialized).toBe(true);
    expect(effects.logs[0]).toContain("invoke('get_settings') timed out after 3000ms");
    expect(await store.actions.updateSettings({ play_sounds: false })).toBe(false);
    expect(native.writes()).toEqual([]);
  });

  it("a record that is not an object counts as a failed read", async () => {
    native.next("get_settings", null);
    await store.actions.initializeApp();
    expect(store.get()).toMatchObject({ settingsSynced: false, settings: expect.objectContaining({ trigger_lock_threshold: 2000 }) });
  });

  it("a failed reload keeps the record already read instead of showing the fall-back", async () => {
    await store.actions.initializeApp();
    native.next("get_settings", { fail: "gone" });
    await store.actions.loadSettings();
    expect(store.get().settings?.hotkey).toBe("Alt+Space");
    expect(store.get().settingsSynced).toBe(true);
  });
});

describe("one serial settings writer", () => {
  it("two changes sent together both land: each merges into the record current when it is sent", async () => {
    await store.actions.initializeApp();
    store.actions.setUILanguage("en");
    const second = store.actions.updateSettings({ play_sounds: false });
    await settle();
    expect(await second).toBe(true);
    expect(native.writes().map((w) => [w.ui_language, w.play_sounds])).toEqual([["en", undefined], ["en", false]]);
    expect(native.settings).toMatchObject({ ui_language: "en", play_sounds: false, api_key: "sk-user-secret" });
  });

  it("launch at login is switched first only when it changes; its failure does not stop the write", async () => {
    await store.actions.initializeApp();
    native.next("set_launch_at_login", { fail: "no autostart folder" });
    await store.actions.updateSettings({ launch_at_login: true });
    await store.actions.updateSettings({ launch_at_login: true });
    expect(native.names().filter((n) => n === "set_launch_at_login" || n === "update_settings")).toEqual(["set_launch_at_login", "update_settings", "update_settings"]);
  });

  it("a refused write keeps the stored settings and shows the program's text; nothing logs the key", async () => {
    await store.actions.initializeApp();
    native.next("update_settings", { fail: "settings file is read-only" });
    expect(await store.actions.updateSettings({ api_key: "sk-new-secret" })).toBe(false);
    expect(store.get().settings?.api_key).toBe("sk-user-secret");
    expect(store.get().error).toBe("settings file is read-only");
    const spoken = JSON.stringify([effects.logs, effects.tips]);
    expect(spoken).not.toContain("sk-");
  });

  it("the keyboard trigger's hotkey becomes the hotkey", async () => {
    await store.actions.initializeApp();
    await store.actions.updateSettings({ voice_input_trigger: { keyboard: { hotkey: " Ctrl+K " }, mouse: "side_button_1" } });
    expect(native.writes()[0]).toMatchObject({ hotkey: "Ctrl+K", voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "Ctrl+K" }, mouse: "side_button_1_press", touchpad: "disabled" } });
  });
});

describe("reading the record", () => {
  it.each([
    [{ ui_language: "fr" }, "en", "status_only"],
    [{ ui_language: "zh", enable_realtime_transcription: true }, "zh", "single_line"],
    [{ voice_input_animation_mode: "multi_line", enable_realtime_transcription: true }, "en", "multi_line"],
    [{ voice_input_animation_mode: "sparkles" }, "en", "status_only"],
  ])("%j is shown with language %s and animation %s", async (record, lang, mode) => {
    native.settings = record;
    await store.actions.initializeApp();
    expect(store.get().settings).toMatchObject({ ui_language: lang, voice_input_animation_mode: mode });
  });

  it.each([
    [undefined, "Alt+A", { keyboard: { mode: "hotkey", hotkey: "Alt+A" }, mouse: "disabled", touchpad: "disabled" }],
    [{ keyboard: { mode: "disabled", hotkey: "  " }, mouse: "middle_double_click", touchpad: "five_finger_tap" }, null,
      { keyboard: { mode: "disabled", hotkey: "CommandOrControl+Shift+Space" }, mouse: "middle_button_press", touchpad: "four_finger_press" }],
    [{ mouse: "side_button_2", touchpad: "three_finger_tap" }, "X", { keyboard: { mode: "hotkey", hotkey: "X" }, mouse: "side_button_2_press", touchpad: "three_finger_press" }],
    [{ mouse: "toString", touchpad: "constructor" }, "X", { keyboard: { mode: "hotkey", hotkey: "X" }, mouse: "disabled", touchpad: "disabled" }],
  ])("trigger %j with fall-back %s", (value, hotkey, expected) => {
    expect(normalizeVoiceInputTrigger(value, hotkey)).toEqual(expected);
  });

  it("animation mode values", () => {
    expect([true, false, "single_line", "bogus", undefined].map(normalizeAnimationMode)).toEqual(["single_line", "status_only", "single_line", "status_only", "status_only"]);
  });
});

describe("recording actions", () => {
  it.each([
    ["Authentication failed: token expired", null, true],
    ["No audio input device found", "No audio input device found", false],
    ["service unreachable", "service unreachable", true],
  ])("a start failing with %s leaves error %s, microphone flag %s", async (message, error, mic) => {
    native.next("start_recording", { fail: message });
    await store.actions.startRecording();
    expect(store.get()).toMatchObject({ recordingState: "idle", error, hasMicrophoneAvailable: mic });
  });

  it("stop answers the final text only while recording; in locked it answers empty and changes nothing", async () => {
    store.actions.setRecordingState("locked");
    expect(await store.actions.stopRecording()).toBe("");
    expect(store.get().recordingState).toBe("locked");
    expect(native.names()).not.toContain("stop_recording");
    store.actions.setRecordingState("recording");
    expect(await store.actions.stopRecording()).toBe("final text");
    expect(store.get().recordingState).toBe("idle");
  });

  it("a selected-text failure shows the program's text without the invoke prefix", async () => {
    native.next("process_selected_text", { fail: "Error invoking 'process_selected_text': no selection" });
    await store.actions.processSelectedText("polish");
    expect(store.get().error).toBe("no selection");
  });

  it("a device list after a microphone error clears it; other errors stay", async () => {
    store.actions.setError("麦克风不可用");
    native.next("get_audio_devices", []);
    await store.actions.loadAudioDevices();
    expect(store.get().hasMicrophoneAvailable).toBe(false);
    await store.actions.loadAudioDevices();
    expect(store.get().error).toBeNull();
    store.actions.setError("service unreachable");
    native.next("get_audio_devices", []);
    await store.actions.loadAudioDevices();
    await store.actions.loadAudioDevices();
    expect(store.get().error).toBe("service unreachable");
  });
});

describe("error tips", () => {
  it.each([
    ["Failed to connect to server: Protocol error: Failed to connect: connect: Connection refused", "Cannot reach the speech service. Check your network and try again."],
    ["Failed to connect to server: Protocol error: Failed to connect: plain http to a remote address: sign-in token withheld", "plain http to a remote address: sign-in token withheld"],
    ["Failed to connect to server: Protocol error: Failed to connect: Authentication failed", "Failed to connect to server: Protocol error: Failed to connect: Authentication failed"],
    ["No audio input device was detected", "No audio input device was detected"],
  ])("the overlay's tip for %s is short; the dialog keeps the whole text", (error, tip) => {
    store.actions.setError(error);
    expect(effects.tips.at(-1)).toEqual([tip, "error", 5000]);
    expect(store.get().error).toBe(error);
  });

  it("the unreachable tip follows the interface language", () => {
    store.set({ settings: { ...fallbackSettings, ui_language: "zh" } });
    store.actions.setError("Failed to connect to server: Protocol error: Failed to connect: connect: Connection refused");
    expect(effects.tips.at(-1)?.[0]).toBe("无法连接语音服务，请检查网络后重试。");
  });
});

describe("notices", () => {
  it("a notice clears itself after its clamped time unless a newer one replaced it", async () => {
    store.actions.showNotice("  first  ", "warning", 500);
    expect(store.get().notice).toMatchObject({ message: "first", kind: "warning" });
    expect(effects.tips.at(-1)).toEqual(["first", "warning", 500]);
    await vi.advanceTimersByTimeAsync(1199);
    expect(store.get().notice).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.get().notice).toBeNull();
    store.actions.showNotice("   ");
    expect(store.get().notice).toBeNull();
  });
});
