import { describe, expect, it, vi } from "vitest";
import { formatHotkeyLabel } from "../src/i18n";
import { displayHotkey, recorderStep, type KeyPress } from "../src/main/settings/hotkeyKeys";
import { legalEntries, legalLanguage } from "../src/main/settings/legalLinks";
import { dragTarget, micLabel, micRows, moveRow, slideOffset, toggleMic } from "../src/main/settings/micList";
import { createSettingWriters, type Timers } from "../src/main/settings/settingWriters";
import { lockSeconds, shownWhisperStrategy, volumeFromSlider, volumeSlider } from "../src/main/settings/settingValues";
import { touchpadOffered, triggerUpdate } from "../src/main/settings/triggerChoice";

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code, key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, fn: false, ...mods,
});

describe("hotkey recorder keys", () => {
  it.each<[string, KeyPress, ReturnType<typeof recorderStep>]>([
    ["a bare letter is shown, not accepted", press("KeyK", "k"), { kind: "show", combo: "K", fnTip: false }],
    ["Cmd+Shift+K", press("KeyK", "K", { metaKey: true, shiftKey: true }), { kind: "accept", value: "CommandOrControl+Shift+K" }],
    ["Ctrl+Alt+Shift in fixed order", press("Digit1", "!", { shiftKey: true, altKey: true, ctrlKey: true }), { kind: "accept", value: "CommandOrControl+Alt+Shift+1" }],
    ["the physical key, not the layout's", press("KeyZ", "y", { ctrlKey: true }), { kind: "accept", value: "CommandOrControl+Z" }],
    ["F5 alone", press("F5", "F5"), { kind: "accept", value: "F5" }],
    ["fn+F5", press("F5", "F5", { fn: true }), { kind: "accept", value: "Fn+F5" }],
    ["fn+PageUp", press("PageUp", "PageUp", { fn: true }), { kind: "accept", value: "Fn+PageUp" }],
    ["fn+K tips and waits", press("KeyK", "k", { fn: true }), { kind: "show", combo: "K", fnTip: true }],
    ["Delete alone", press("Delete", "Delete"), { kind: "accept", value: "Delete" }],
    ["a held modifier waits", press("ShiftLeft", "Shift", { shiftKey: true }), { kind: "show", combo: "Shift", fnTip: false }],
    ["Escape cancels even with modifiers", press("Escape", "Escape", { ctrlKey: true }), { kind: "cancel" }],
    ["arrows", press("ArrowUp", "ArrowUp", { altKey: true }), { kind: "accept", value: "Alt+Up" }],
    ["punctuation by its key", press("BracketLeft", "ü", { ctrlKey: true }), { kind: "accept", value: "CommandOrControl+[" }],
    ["numeric pad by its code", press("NumpadAdd", "+", { ctrlKey: true }), { kind: "accept", value: "CommandOrControl+NUMPADADD" }],
    ["space", press("Space", " ", { ctrlKey: true, shiftKey: true }), { kind: "accept", value: "CommandOrControl+Shift+Space" }],
  ])("%s", (_name, input, step) => {
    expect(recorderStep(input)).toEqual(step);
  });

  it.each<[string, boolean, string]>([
    ["CommandOrControl+Shift+Space", true, "⌘+⇧+␣"],
    ["CommandOrControl+Shift+Space", false, "Ctrl+Shift+Space"],
    ["Alt+K", false, "Alt+K"],
    ["CommandOrControl+Alt+D", false, "Ctrl+Alt+D"],
    ["CommandOrControl+Alt+D", true, "⌘+⌥+D"],
    ["Fn+F5", false, "Fn+F5"],
    ["CommandOrControl+Alt+Shift+Space", false, "Ctrl+Alt+Shift+Space"],
    ["F5", true, "fn+F5"],
    ["F5", false, "F5"],
    ["Home", true, "fn+Home"],
  ])("shows %s (Mac %s) as %s", (value, mac, shown) => {
    expect(displayHotkey(value, mac)).toBe(shown);
  });

  // Off a Mac the field, the home keycap and the overlay name a shortcut alike.
  it.each(["CommandOrControl+Shift+Space", "Alt+K", "CommandOrControl+Alt+Shift+F5", "Shift+Home"])(
    "off a Mac the field shows %s as the home view and the overlay do", (value) => {
      expect(displayHotkey(value, false)).toBe(formatHotkeyLabel(value, false));
    });
});

describe("trigger choices", () => {
  const settings = {
    hotkey: "Alt+Space",
    voice_input_trigger: { keyboard: { mode: "disabled" as const, hotkey: "Alt+Space" }, mouse: "middle_click", touchpad: "four_finger_press" },
  };

  it("writes the whole trigger with hotkey kept equal to the keyboard's", () => {
    expect(triggerUpdate(settings, { mouse: "side_button_2_press" })).toEqual({
      voice_input_trigger: { keyboard: { mode: "disabled", hotkey: "Alt+Space" }, mouse: "side_button_2_press", touchpad: "four_finger_press" },
      hotkey: "Alt+Space",
    });
  });

  it("a recorded hotkey also switches the keyboard trigger on; legacy values are normalised on the way", () => {
    expect(triggerUpdate(settings, { hotkey: "CommandOrControl+K" })).toEqual({
      voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "CommandOrControl+K" }, mouse: "middle_button_press", touchpad: "four_finger_press" },
      hotkey: "CommandOrControl+K",
    });
  });

  it("a record without a trigger starts from its hotkey", () => {
    expect(triggerUpdate({ hotkey: "Alt+X" }, { keyboardMode: "disabled" })).toMatchObject({
      voice_input_trigger: { keyboard: { mode: "disabled", hotkey: "Alt+X" }, mouse: "disabled", touchpad: "disabled" },
      hotkey: "Alt+X",
    });
  });

  it.each<[string | null, string, boolean]>([
    ["linux", "Mozilla/5.0 (X11; Linux x86_64)", true],
    ["macos", "", true],
    ["windows", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", false],
    [null, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    [null, "Mozilla/5.0 (X11; Linux x86_64)", false],
  ])("touchpad card on %s / %s: %s", (os, ua, shown) => {
    expect(touchpadOffered(os, ua)).toBe(shown);
  });
});

describe("microphone list", () => {
  const rows = [
    { device_id: "__system_default__", enabled: true },
    { device_id: "usb", enabled: false },
    { device_id: "gone", enabled: true },
  ];

  it.each<[number, number]>([
    [-1.6, 0], [-1.5, 1], [-0.4, 2], [0.5, 2], [-9, 0],
  ])("the third row dragged %s pitches lands at %s", (pitches, target) => {
    expect(dragTarget(2, pitches * 40, 40, 3)).toBe(target);
  });

  it("a zero pitch (nothing measured) leaves the row in place", () => {
    expect(dragTarget(1, 50, 0, 3)).toBe(1);
  });

  it("moves a row and slides those it passes by one pitch", () => {
    expect(moveRow(rows, 2, 0).map((r) => r.device_id)).toEqual(["gone", "__system_default__", "usb"]);
    expect([0, 1, 2].map((i) => slideOffset(i, 2, 0, 40))).toEqual([40, 40, 0]);
    expect([0, 1, 2].map((i) => slideOffset(i, 0, 1, 40))).toEqual([0, -40, 0]);
  });

  it("never switches off the last enabled row", () => {
    expect(toggleMic(rows, 0)?.map((r) => r.enabled)).toEqual([false, false, true]);
    expect(toggleMic([{ device_id: "a", enabled: true }, { device_id: "b", enabled: false }], 0)).toBeNull();
  });

  it("labels: system default with the current default device, names by id, else the id", () => {
    const devices = [{ id: "usb", name: "USB Mic" }, { id: "int", name: "Built-in", is_default: true }];
    expect(micLabel("__system_default__", devices, "System Default")).toEqual({ label: "System Default (Built-in)", isSystemDefault: true });
    expect(micLabel("__system_default__", [], "System Default").label).toBe("System Default");
    expect(micLabel("usb", devices, "x").label).toBe("USB Mic");
    expect(micLabel("gone", devices, "x").label).toBe("gone");
  });

  it("a missing list is the system default alone; an empty one stays empty", () => {
    expect(micRows(undefined)).toEqual([{ device_id: "__system_default__", enabled: true }]);
    expect(micRows([])).toEqual([]);
  });
});

describe("values shown and written", () => {
  it.each<[unknown, number]>([[undefined, 70], [0.35, 35], [2, 100], [Number.NaN, 70]])("volume %s shows %s", (v, slider) => {
    expect(volumeSlider({ sound_volume: v })).toBe(slider);
  });
  it("slider to volume, lock delay text, whisper strategy default", () => {
    expect(volumeFromSlider(55)).toBe(0.55);
    expect(lockSeconds(7500)).toBe("7.5s");
    expect(shownWhisperStrategy({ whisper_strategy: null })).toBe("V2Spectral");
  });
});

describe("legal links", () => {
  it.each<[unknown, string]>([["zh", "zh"], ["zh-CN", "zh"], ["en-US", "en"], ["auto", "en"], [undefined, "en"]])(
    "recognition language %s gives pages in %s", (language, lang) => expect(legalLanguage(language)).toBe(lang));

  it("builds the five addresses", () => {
    const urls = legalEntries("zh", { website: "https://site.example/", contactEmail: "c@site.example", supportEmail: "s@site.example" }).map((e) => [e.key, e.url]);
    expect(urls).toEqual([
      ["termsOfService", "https://site.example/zh/terms"],
      ["privacyPolicy", "https://site.example/zh/privacy"],
      ["contactUs", "mailto:c@site.example"],
      ["support", "mailto:s@site.example"],
      ["deleteAccount", "https://site.example/zh/dashboard/delete-account"],
    ]);
  });
});

describe("setting writers", () => {
  const fakeTimers = (): Timers => ({ set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>) });

  it("the delayed writer sends only the last value, 300 ms after the last call; replaced calls answer false", async () => {
    vi.useFakeTimers();
    const writes: unknown[] = [];
    const w = createSettingWriters(async (p) => (writes.push(p), true), fakeTimers());
    const first = w.updateDebouncedSetting("sound_volume", 0.3);
    await vi.advanceTimersByTimeAsync(200);
    const second = w.updateDebouncedSetting("sound_volume", 0.45);
    await vi.advanceTimersByTimeAsync(299);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([{ sound_volume: 0.45 }]);
    expect([await first, await second]).toEqual([false, true]);
    vi.useRealTimers();
  });

  it("the immediate writer sends one key at once", async () => {
    const writes: unknown[] = [];
    const w = createSettingWriters(async (p) => (writes.push(p), false), fakeTimers());
    expect(await w.updateSetting("auto_inject", false)).toBe(false);
    expect(writes).toEqual([{ auto_inject: false }]);
  });
});
