// The home view over a store whose program is faked: which of the dialog
// and the microphone card an error opens, what the record button and the
// window shortcut do in each state, and the correction notice kept dismissed.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createAuthSession } from "../src/auth/authSession";
import { MainWindowContext } from "../src/main/context";
import { HomeView } from "../src/main/home/HomeView";
import type { MainWindow } from "../src/main/mainWindow";
import { setTransport } from "../src/native/bridge";
import { createAppStore, type RecordingState } from "../src/store/appStore";
import { FakeStoreNative } from "./support/fakeStoreNative";
import { programTransport } from "./support/programTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let native: FakeStoreNative;
let store: ReturnType<typeof createAppStore>;
let bridged: string[];
let root: Root | null;
let el: HTMLDivElement;

beforeEach(async () => {
  native = new FakeStoreNative();
  store = createAppStore(native.api, { tip: () => {}, log: () => {}, now: () => 1, setTimer: () => 0, clearTimer: () => {} });
  await store.actions.initializeApp();
  bridged = [];
  setTransport(programTransport("main", async (m) => {
    bridged.push(m.cmd);
    return null;
  }));
  localStorage.clear();
  el = document.createElement("div");
  document.body.appendChild(el);
  root = null;
});

afterEach(async () => {
  await act(async () => root?.unmount());
  setTransport(null);
  document.body.innerHTML = "";
});

async function mount() {
  const w = { store, auth: createAuthSession({} as never), connect: async () => () => {} } as unknown as MainWindow;
  await act(async () => {
    root = createRoot(el);
    root.render(
      <MainWindowContext.Provider value={w}>
        <HomeView />
      </MainWindowContext.Provider>,
    );
  });
}

const q = (selector: string) => el.querySelector<HTMLElement>(selector);
const click = (selector: string) => act(async () => q(selector)!.click());

describe("errors", () => {
  it.each([
    ["No audio input device was detected", false, false, true],
    ["Failed to open the microphone", true, false, false],
    ["Connection failed: network unreachable", true, true, false],
  ])("%s (microphone available: %s): dialog %s, microphone card %s", async (error, hasMic, dialog, card) => {
    store.set({ error, hasMicrophoneAvailable: hasMic, microphoneAvailableChecked: true });
    await mount();
    expect(q("[role=alertdialog]") !== null).toBe(dialog);
    expect(q('[data-card="microphone"]') !== null).toBe(card);
    if (card) expect(q(".mic-steps")).not.toBeNull(); // troubleshooting opens by itself
  });

  it("a click outside the dialog resets the recording state and clears the error", async () => {
    store.set({ error: "Connection failed" });
    await mount();
    await click(".modal-backdrop");
    expect(bridged).toContain("reset_recording_state");
    expect(store.get().error).toBeNull();
    expect(q("[role=alertdialog]")).toBeNull();
  });

  it("the microphone re-check clears the error once a microphone is back", async () => {
    store.set({ error: "No audio input device", hasMicrophoneAvailable: false, microphoneAvailableChecked: true });
    await mount();
    await click('[data-card="microphone"] .btn-secondary');
    expect(native.names()).toEqual(expect.arrayContaining(["check_microphone_available", "get_audio_devices"]));
    expect(store.get().error).toBeNull();
    expect(q('[data-card="microphone"]')).toBeNull();
  });
});

describe("status badge", () => {
  it("follows a failed connection until one succeeds", async () => {
    await mount();
    const status = () => q(".status-pill")?.dataset.status;
    expect(status()).toBe("ready");
    await act(async () => {
      store.actions.setConnectionState("connecting");
      store.actions.setConnectionState("failed");
      store.actions.setConnectionState("disconnected"); // the back-off
    });
    expect(status()).toBe("serviceUnreachable");
    await act(async () => store.actions.setConnectionState("connected"));
    expect(status()).toBe("ready");
  });

  it("does not call a service that refused the token unreachable", async () => {
    await mount();
    const status = () => q(".status-pill")?.dataset.status;
    await act(async () => {
      store.actions.setConnectionState("failed");
      store.actions.tokenRefused(true);
      store.actions.setConnectionState("disconnected");
    });
    expect(status()).not.toBe("serviceUnreachable");
    await act(async () => {
      store.actions.setConnectionState("failed");
      store.actions.tokenRefused(false); // refused at connect, the service never reached
    });
    expect(status()).toBe("serviceUnreachable");
  });
});

describe("record button and shortcut", () => {
  it.each([
    ["idle", "Start Recording", "start_recording", null],
    ["recording", "Stop Recording", "stop_recording", null],
    ["locked", "Start Recording", null, null],
    ["pending", "Start Recording", null, null],
    ["processing", "Processing...", null, "reset_recording_state"],
  ] as const)("in %s the button reads %s; button → %s, shortcut reset → %s", async (state, caption, command, reset) => {
    store.set({ recordingState: state as RecordingState, settings: { ui_language: "en" } });
    await mount();
    const button = q(".record-button") as HTMLButtonElement;
    expect(button.getAttribute("aria-label")).toBe(caption);
    await act(async () => button.click());
    if (command) expect(native.names()).toContain(command);
    else expect(native.names()).not.toEqual(expect.arrayContaining(["start_recording", "stop_recording"]));
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "Space", key: " ", ctrlKey: true, shiftKey: true })));
    expect(bridged.includes("reset_recording_state")).toBe(reset !== null);
  });
});

it("the correction notice stays dismissed after a reload", async () => {
  await mount();
  expect(q(".correction-notice")).not.toBeNull();
  await click(".correction-notice .btn-primary");
  expect(q(".correction-notice")).toBeNull();
  await act(async () => root!.unmount());
  root = null;
  await mount();
  expect(q(".correction-notice")).toBeNull();
});
