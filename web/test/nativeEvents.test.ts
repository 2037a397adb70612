import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore, type StoreEffects } from "../src/store/appStore";
import { registerNativeEvents, type EventPorts } from "../src/store/nativeEvents";
import { FakeStoreNative } from "./support/fakeStoreNative";

let native: FakeStoreNative;
let store: ReturnType<typeof createAppStore>;
let handlers: Map<string, (p: unknown) => void>;
let frames: Array<() => void>;
let signedIn: boolean;
let ports: EventPorts & { emitted: string[]; played: string[]; shown: number };
let tips: string[];

const fire = (event: string, payload?: unknown) => handlers.get(event)!(payload);

beforeEach(async () => {
  native = new FakeStoreNative();
  tips = [];
  const effects: StoreEffects = { tip: (m) => tips.push(m), log: () => {}, now: () => 1, setTimer: () => 0, clearTimer: () => {} };
  store = createAppStore(native.api, effects);
  handlers = new Map();
  frames = [];
  signedIn = false;
  ports = {
    emitted: [], played: [], shown: 0,
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    emit: async (event) => void ports.emitted.push(event),
    showMainWindow: async () => void ports.shown++,
    play: (name) => void ports.played.push(name),
    preload: () => {},
    frame: (fn) => void frames.push(fn),
    isSignedIn: () => signedIn,
    log: () => {},
  };
  await store.actions.initializeApp();
});

describe("native events", () => {
  it("registration takes the connection state and unregistering removes every listener", async () => {
    const off = await registerNativeEvents(store, ports, native.api.getAppState);
    expect(store.get().connectionState).toBe("connected");
    expect(handlers.size).toBe(22);
    off();
    expect(handlers.size).toBe(0);
  });

  it("a token refused by a service that answered clears the unreachable badge", async () => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    fire("connection_state_changed", "failed");
    expect(store.get().serviceUnreachable).toBe(true);
    fire("auth_token_invalid", { server_reachable: false });
    expect(store.get().serviceUnreachable).toBe(true);
    fire("auth_token_invalid", { server_reachable: true });
    expect(store.get().serviceUnreachable).toBe(false);
  });

  it("recording events drive the state, and the start sound plays only with sounds on", async () => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    await store.actions.updateSettings({ play_sounds: false });
    fire("recording_started");
    expect(store.get().recordingState).toBe("recording");
    expect(ports.played).toEqual([]);
    fire("recording_locked");
    fire("auto_stop_silence", { silence_ms: 9000 });
    expect(native.names()).not.toContain("stop_recording");
    fire("recording_stopped", "Final words.");
    expect(store.get()).toMatchObject({ recordingState: "idle", transcriptionText: "Final words.", isFinal: true });
    fire("transcription", { text: "late", is_final: false });
    expect(store.get().transcriptionText).toBe("Final words.");
  });

  it("level events are coalesced to the newest one per frame", async () => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    fire("audio_level", 0.1);
    fire("audio_level", { level: 0.4 });
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(store.get().audioLevel).toBe(0.4);
  });

  it.each([
    ["SILENT_INPUT", false],
    ["MIC_DEVICE_UNAVAILABLE", false],
    ["NO_VALID_SPEECH", true],
    ["OTHER", true],
  ])("warning %s leaves the microphone flag %s and shows a warning notice", async (code, mic) => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    fire("recording_warning", { code, message: "raw message" });
    expect(store.get().hasMicrophoneAvailable).toBe(mic);
    expect(store.get().notice?.kind).toBe("warning");
    if (code === "OTHER") expect(store.get().notice?.message).toBe("raw message");
  });

  it("an auto-switch names the device and reloads settings and devices", async () => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    fire("audio_device_auto_switched", { from: "A", to: "USB Mic", reason: "gone" });
    expect(store.get().notice?.message).toContain("USB Mic");
    await vi.waitFor(() => expect(native.names()).toEqual(expect.arrayContaining(["get_audio_devices"])));
  });

  it("the selected-text shortcuts ask for sign-in when signed out, and run when signed in", async () => {
    await registerNativeEvents(store, ports, native.api.getAppState);
    fire("hotkey_translate");
    await vi.waitFor(() => expect(ports.shown).toBe(1));
    expect(ports.emitted).toEqual(["show_login_tip"]);
    expect(native.names()).not.toContain("process_selected_text");
    signedIn = true;
    fire("hotkey_polish");
    await vi.waitFor(() => expect(native.calls).toContainEqual(["process_selected_text", "polish"]));
  });
});
