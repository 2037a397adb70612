import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainWindowContext } from "../src/main/context";
import type { MainWindow } from "../src/main/mainWindow";
import { SettingsView } from "../src/main/settings/SettingsView";
import { setTransport } from "../src/native/bridge";
import type { Settings } from "../src/native/types";
import { createAppStore, type StoreEffects } from "../src/store/appStore";
import { FakeStoreNative } from "./support/fakeStoreNative";
import { programTransport } from "./support/programTransport";

let native: FakeStoreNative;
let store: ReturnType<typeof createAppStore>;
let tips: string[];
let shell: Array<{ cmd: string; args: Record<string, unknown> }>;
let os: string;
let devices: Array<{ id: string; name: string; is_default?: boolean }>;
let touchpad: string | Error;

const USER: Settings = {
  hotkey: "Alt+Space", language: "en-US", ui_language: "en", api_key: "sk-user-secret", theme: "dark",
  play_sounds: true, sound_volume: 0.7, launch_at_login: false, auto_check_update: true,
  voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "Alt+Space" }, mouse: "disabled", touchpad: "four_finger_press" },
  trigger_activation_delay: 300, trigger_lock_threshold: 7500, voice_mode: "Normal", whisper_strategy: null,
  voice_input_animation_mode: "status_only", injection_method: "Auto", auto_inject: true, capture_input_context: true,
  enable_correction_collection: true, translate_target_language: "en",
  mic_preferences: [{ device_id: "__system_default__", enabled: true }, { device_id: "usb", enabled: false }],
};

beforeEach(() => {
  vi.useFakeTimers();
  native = new FakeStoreNative();
  native.settings = structuredClone(USER);
  tips = [];
  shell = [];
  os = "linux";
  touchpad = "available";
  const effects: StoreEffects = {
    tip: (m) => tips.push(m), log: () => {}, now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms), clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  };
  // The program's microphone answer follows its stored list, as the real one does.
  devices = [];
  const api = {
    ...native.api,
    getMicConfig: async () => {
      native.calls.push(["get_mic_config"]);
      return { devices, preferences: structuredClone(native.settings.mic_preferences) };
    },
  };
  store = createAppStore(api, effects);
  setTransport(programTransport("main", async (m) => {
    shell.push(m);
    if (m.cmd === "shell:platform_info") return { os, arch: "x86_64" };
    if (m.cmd === "shell:app_version") return "1.0.0";
    if (m.cmd === "check_touchpad_access") {
      if (touchpad instanceof Error) throw touchpad.message;
      return touchpad;
    }
    return null;
  }));
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
  document.documentElement.className = "";
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

async function open(loaded = true) {
  if (loaded) await store.actions.loadSettings();
  const window = { store, auth: {}, connect: async () => () => {} } as unknown as MainWindow;
  const onClose = vi.fn();
  const view = render(<MainWindowContext.Provider value={window}><SettingsView onClose={onClose} /></MainWindowContext.Provider>);
  await settle();
  native.calls = [];
  return { ...view, onClose };
}

async function goTo(page: string) {
  fireEvent.click(document.querySelector(`.settings-nav-item[data-page="${page}"]`)!);
  await settle();
}

// Found by their labels with plain selectors: role queries walk the whole
// accessibility tree and make these pages slow to test.
const labelled = <T extends Element>(selector: string, name: string) => {
  const el = document.querySelector<T>(`${selector}[aria-label="${name}"]`);
  if (!el) throw new Error(`no ${selector} labelled ${name}`);
  return el;
};
const sw = (name: string) => labelled<HTMLElement>("[role=switch]", name);
const select = (name: string) => labelled<HTMLSelectElement>("select", name);
const slider = (name: string) => labelled<HTMLInputElement>("input[type=range]", name);
const radio = (text: RegExp) => {
  const label = [...document.querySelectorAll("label")].find((l) => text.test(l.textContent ?? ""));
  if (!label) throw new Error(`no radio ${text}`);
  return label.querySelector("input")!;
};
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text || b.getAttribute("aria-label") === text)!;
const pick = async (el: HTMLElement, value: string) => {
  fireEvent.change(el, { target: { value } });
  await settle();
};
const click = async (el: Element) => {
  fireEvent.click(el);
  await settle();
};

describe("settings view", () => {
  it("shows nothing before settings are loaded; opens on General with the pages in order", async () => {
    const first = await open(false);
    expect(first.container.innerHTML).toBe("");
    first.unmount();
    const { container, onClose } = await open();
    const nav = [...container.querySelectorAll(".settings-nav-item")].map((b) => b.getAttribute("data-page"));
    expect(nav).toEqual(["general", "voiceinput", "textoutput", "glossary", "account", "history", "legal"]);
    expect(container.querySelectorAll(".settings-nav-slot")[2].querySelector("hr")).not.toBeNull();
    expect(container.querySelector(".settings-view")?.getAttribute("data-page")).toBe("general");
    expect(container.textContent).toContain("Quillvox");
    await click(button("Back"));
    expect(onClose).toHaveBeenCalledOnce();
  });

  // Each control: exactly one whole-record write carrying the change and
  // everything else the program holds (the API key included).
  it.each<[string, string, () => Promise<void>, Partial<Settings>]>([
    ["launch at login", "general", () => click(sw("Launch at Login")), { launch_at_login: true }],
    ["sounds off", "general", () => click(sw("Sound Effects")), { play_sounds: false }],
    ["automatic update checks off", "general", () => click(sw("Check for Updates Automatically")), { auto_check_update: false }],
    ["activation delay", "voiceinput", () => pick(slider("Activation Delay"), "350"), { trigger_activation_delay: 350 }],
    ["lock delay", "voiceinput", () => pick(slider("Lock Delay"), "9000"), { trigger_lock_threshold: 9000 }],
    ["lock mode off", "voiceinput", () => click(sw("Lock Mode")), { trigger_lock_threshold: 0 }],
    ["speech language", "voiceinput", () => pick(select("Recognition Language"), "zh-CN"), { language: "zh-CN" }],
    ["voice mode", "voiceinput", () => pick(select("Voice Mode"), "Whisper"), { voice_mode: "Whisper" }],
    ["display mode", "voiceinput", () => click(document.querySelector('[data-mode="multi_line"]')!), { voice_input_animation_mode: "multi_line" }],
    ["mouse trigger", "voiceinput", () => pick(select("Mouse"), "side_button_1_press"),
      { voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "Alt+Space" }, mouse: "side_button_1_press", touchpad: "four_finger_press" }, hotkey: "Alt+Space" }],
    ["keyboard trigger off", "voiceinput", () => pick(select("Keyboard"), "disabled"),
      { voice_input_trigger: { keyboard: { mode: "disabled", hotkey: "Alt+Space" }, mouse: "disabled", touchpad: "four_finger_press" }, hotkey: "Alt+Space" }],
    ["injection method", "textoutput", () => click(radio(/Clipboard/)), { injection_method: "Clipboard" }],
    ["auto inject", "textoutput", () => click(sw("Insert Automatically")), { auto_inject: false }],
    ["input context", "textoutput", () => click(sw("Use Input Context")), { capture_input_context: false }],
    ["correction learning", "textoutput", () => click(sw("Learn from Corrections")), { enable_correction_collection: false }],
    ["target language", "textoutput", () => pick(select("Translate To"), "ja"), { translate_target_language: "ja" }],
  ])("%s", async (_name, page, act_, change) => {
    await open();
    await goTo(page);
    await act_();
    expect(native.writes()).toEqual([{ ...USER, ...change }]);
  });

  it("launch at login asks the program to register before the record is written", async () => {
    await open();
    await click(sw("Launch at Login"));
    expect(native.names()).toEqual(["set_launch_at_login", "update_settings"]);
  });

  it("lock mode back on writes 5000 whatever the delay was", async () => {
    native.settings.trigger_lock_threshold = 0;
    await open();
    await goTo("voiceinput");
    expect(document.querySelector('input[aria-label="Lock Delay"]')).toBeNull();
    await click(sw("Lock Mode"));
    expect(native.writes().map((s) => s.trigger_lock_threshold)).toEqual([5000]);
    expect(slider("Lock Delay").value).toBe("5000");
    expect(screen.getByText("5.0s")).toBeTruthy();
  });

  it("the volume is written once, 300 ms after the slider stops", async () => {
    await open();
    for (const v of ["40", "35", "30"]) {
      await pick(slider("Volume"), v);
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(slider("Volume").value).toBe("30");
    expect(native.writes()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(native.writes()).toEqual([{ ...USER, sound_volume: 0.3 }]);
    expect(screen.getByText("30%")).toBeTruthy();
  });

  it("the theme switch cross-fades for 350 ms and writes the theme", async () => {
    await open();
    await click(button("Light"));
    expect(document.documentElement.classList.contains("theme-transition")).toBe(true);
    expect(native.writes()).toEqual([{ ...USER, theme: "light" }]);
    await act(() => vi.advanceTimersByTimeAsync(350));
    expect(document.documentElement.classList.contains("theme-transition")).toBe(false);
    expect(button("Light").getAttribute("aria-pressed")).toBe("true");
  });

  it("the interface language writes twice and the texts switch", async () => {
    await open();
    await pick(select("Interface Language"), "zh");
    expect(native.writes().map((s) => s.ui_language)).toEqual(["zh", "zh"]);
    expect(native.writes()[1].api_key).toBe("sk-user-secret");
    expect(document.querySelector(".settings-title")?.textContent).toBe("设置");
  });

  it("a refused write tips the program's error and the control shows the stored value again", async () => {
    await open();
    native.next("update_settings", { fail: "Failed to write settings file: disk full" });
    await click(sw("Sound Effects"));
    expect(tips).toEqual(["Failed to write settings file: disk full"]);
    expect(sw("Sound Effects").getAttribute("aria-checked")).toBe("true");
    await goTo("voiceinput");
    native.next("update_settings", { fail: "disk full" });
    await pick(slider("Activation Delay"), "450");
    expect(slider("Activation Delay").value).toBe("300");
  });

  it("whisper strategies show only in whisper mode, a missing one as V2", async () => {
    native.settings.voice_mode = "Whisper";
    await open();
    await goTo("voiceinput");
    expect(radio(/V2 Spectral/).checked).toBe(true);
    await click(radio(/V4 FFT/));
    expect(native.writes()).toEqual([{ ...USER, voice_mode: "Whisper", whisper_strategy: "V4SpectralDomain" }]);
  });

  // The card says why the trigger cannot work exactly when the program finds
  // no touchpad it can open; an answer it cannot give says nothing. How to
  // hold the fingers is said only where the program can open a touchpad.
  const HOLD_HINT = "Hold fingers on the touchpad to record. Release to stop. Swipe down to cancel. Hold longer to enter lock mode.";
  it.each([
    ["linux", "available", true, null, HOLD_HINT],
    ["linux", "no_touchpad", true, "No touchpad was found on this computer, so this trigger cannot work here.", null],
    ["linux", "no_access", true, "This trigger cannot work here: the touchpad's device files in /dev/input cannot be read. Join the input group (sudo usermod -aG input $USER), then log in again.", null],
    ["linux", "failed", true, null, null],
    ["linux", new Error("Voice input not available on this desktop"), true, null, null],
    ["macos", "available", true, null, HOLD_HINT],
    ["windows", "no_touchpad", false, null, null],
  ])("the touchpad card on %s, the program answering %s: shown %s, note %s, hint %s", async (platform, answer, shown, note, hint) => {
    os = platform;
    touchpad = answer;
    await open();
    await goTo("voiceinput");
    const card = document.querySelector('[data-trigger="touchpad"]');
    expect(card !== null).toBe(shown);
    expect(card?.querySelector(".trigger-note")?.textContent ?? null).toBe(note);
    expect(card?.querySelector(".trigger-hint")?.textContent ?? null).toBe(hint);
    expect(shell.some((m) => m.cmd === "check_touchpad_access")).toBe(shown);
  });

  it("the accessibility card shows only once the permission is known to be missing", async () => {
    native.next("check_accessibility_permission", false);
    await open();
    await goTo("textoutput");
    expect(document.querySelector("[role=alert]")).toBeNull();
    await act(() => store.actions.checkAccessibilityPermission());
    await click(document.querySelector("[role=alert] button")!);
    expect(native.names()).toContain("request_accessibility_permission");
  });
});

describe("microphone list", () => {
  it("reads the microphones on opening and on window focus; labels the system default", async () => {
    devices = [{ id: "usb", name: "USB Mic" }, { id: "int", name: "Built-in", is_default: true }];
    await open();
    native.calls = [];
    await goTo("voiceinput");
    const labels = [...document.querySelectorAll(".mic-label")].map((e) => e.textContent);
    expect(labels).toEqual(["System Default (Built-in)", "USB Mic"]);
    expect(document.querySelectorAll(".mic-default-badge")).toHaveLength(1);
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(native.names()).toEqual(["get_mic_config"]);
  });

  it("switching off the last enabled microphone does nothing; another switch writes the list", async () => {
    await open();
    await goTo("voiceinput");
    const switches = document.querySelectorAll<HTMLElement>(".mic-row [role=switch]");
    await click(switches[0]);
    expect(native.calls).toEqual([]);
    expect(switches[0].getAttribute("aria-checked")).toBe("true");
    await click(switches[1]);
    expect(native.calls).toEqual([["update_mic_preferences", [{ device_id: "__system_default__", enabled: true }, { device_id: "usb", enabled: true }]]]);
  });

  it("warns when stored data has every microphone off", async () => {
    native.settings.mic_preferences = [{ device_id: "usb", enabled: false }];
    await open();
    await goTo("voiceinput");
    expect(screen.getByText("At least one microphone must be enabled")).toBeTruthy();
  });
});

describe("hotkey recorder", () => {
  const key = async (code: string, k: string, mods: KeyboardEventInit = {}) => {
    fireEvent.keyDown(window, { code, key: k, ...mods });
    await settle();
  };
  const field = () => document.querySelector<HTMLButtonElement>(".hotkey-field")!;

  it("a bare letter is shown but not saved; Cmd+Shift+K is saved as the trigger's hotkey", async () => {
    await open();
    await goTo("voiceinput");
    await click(field());
    expect(field().textContent).toBe("Press your hotkey combination...");
    await key("KeyK", "k");
    expect(field().textContent).toBe("K");
    expect(native.writes()).toEqual([]);
    await key("KeyK", "K", { metaKey: true, shiftKey: true });
    expect(native.writes()).toEqual([{
      ...USER, hotkey: "CommandOrControl+Shift+K",
      voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "CommandOrControl+Shift+K" }, mouse: "disabled", touchpad: "four_finger_press" },
    }]);
    expect(field().textContent).toBe("Ctrl+Shift+K");
  });

  it("Escape and a click outside cancel, keeping the old value", async () => {
    await open();
    await goTo("voiceinput");
    await click(field());
    await key("Escape", "Escape");
    expect(field().getAttribute("data-recording")).toBe("0");
    await click(field());
    await act(() => vi.advanceTimersByTimeAsync(50));
    fireEvent.mouseDown(document.body);
    await settle();
    expect(field().getAttribute("data-recording")).toBe("0");
    expect(field().textContent).toBe("Alt+Space");
    expect(native.writes()).toEqual([]);
  });

  it("fn with a letter tips about function keys", async () => {
    await open();
    await goTo("voiceinput");
    await click(field());
    fireEvent.keyDown(window, { code: "KeyK", key: "k", modifierFn: true } as KeyboardEventInit);
    await settle();
    expect(screen.getByText(/fn\+F1~F12/)).toBeTruthy();
  });
});
