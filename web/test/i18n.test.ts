import { describe, expect, it } from "vitest";
import { detectUiLanguage, fillText, formatHotkeyLabel, lookupText, t, triggerLabel } from "../src/i18n";
import { en } from "../src/i18n/en";
import { zh } from "../src/i18n/zh";

describe("tables", () => {
  it("carry the same placeholders in both languages", () => {
    const marks = (s: string) => (s.match(/\{\w+\}|%d/g) ?? []).sort();
    for (const key of Object.keys(en) as Array<keyof typeof en>) expect([key, marks(zh[key])]).toEqual([key, marks(en[key])]);
  });

  it.each([
    ["the language's text", "both", "zh", "中文"],
    ["English when Chinese lacks the key", "englishOnly", "zh", "English only"],
    ["the key when both lack it", "neither", "zh", "neither"],
  ])("look up %s", (_n, key, lang, text) => {
    const tables = { en: { both: "English", englishOnly: "English only" }, zh: { both: "中文" } };
    expect(lookupText(tables, key, lang as "zh")).toBe(text);
    expect(t("copyAll", "zh")).toBe("全部复制");
  });

  it("replaces only the first occurrence of a placeholder", () => {
    expect(fillText(t("micAutoSwitchedTo", "en"), "{device}", "USB {device}")).toBe("Microphone auto-switched to: USB {device}");
    expect(fillText("%d / %d", "%d", 3)).toBe("3 / %d");
  });
});

describe("texts that point to a settings page", () => {
  // The correction-collection switch lives on the Text Output page.
  it.each(["en", "zh"] as const)("the corrections notice names the page with its switch (%s)", (lang) => {
    const body = t("correctionCollectionNoticeBody", lang);
    expect(body).toContain(t("textOutput", lang));
    expect(body).not.toContain(t("voiceInput", lang));
  });
});

describe("language", () => {
  it.each([
    ["zh", "zh"],
    ["zh-CN", "zh"],
    ["ZH-tw", "zh"],
    ["en-US", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("%s is %s", (lang, want) => {
    expect(detectUiLanguage(lang ?? "")).toBe(want);
  });
});

describe("labels", () => {
  it.each([
    ["CommandOrControl+Shift+Space", "⌘⇧Space"],
    ["CmdOrCtrl+K", "⌘K"],
    ["Control+Alt+Option+K", "⌃⌥⌥K"],
    ["Alt+Option+K", "⌥⌥K"],
    ["Meta+Ctrl+F5", "⌘⌃F5"],
    ["   ", ""],
  ])("hotkey %s reads %s", (accelerator, label) => {
    expect(formatHotkeyLabel(accelerator)).toBe(label);
  });

  it.each([
    ["CommandOrControl+Shift+Space", "Ctrl+Shift+Space"],
    ["CmdOrCtrl+K", "Ctrl+K"],
    ["Control+Alt+D", "Ctrl+Alt+D"],
    ["Option+Meta+F5", "Alt+Super+F5"],
  ])("off a Mac, hotkey %s reads %s", (accelerator, label) => {
    expect(formatHotkeyLabel(accelerator, false)).toBe(label);
  });

  const off = { mode: "disabled" };
  it.each([
    ["the keyboard hotkey first", { hotkey: "Alt+X", voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: " Ctrl+Space " }, mouse: "middle_button_press" } }, "en", "⌃Space"],
    ["the top-level hotkey when the trigger has none", { hotkey: "Alt+X", voice_input_trigger: { keyboard: { mode: "hotkey" } } }, "en", "⌥X"],
    ["the legacy mouse value", { voice_input_trigger: { keyboard: off, mouse: "middle_click" } }, "en", "middle button press"],
    ["the legacy mouse value in Chinese", { voice_input_trigger: { keyboard: off, mouse: "middle_click" } }, "zh", "中键长按"],
    ["the touchpad after a disabled mouse", { voice_input_trigger: { keyboard: off, mouse: "disabled", touchpad: "five_finger_tap" } }, "en", "four-finger press"],
    ["nothing for an unknown value", { voice_input_trigger: { keyboard: off, mouse: "toString" } }, "en", ""],
    ["nothing without settings", null, "en", ""],
  ])("trigger label takes %s", (_n, settings, lang, label) => {
    expect(triggerLabel(settings, lang as "en" | "zh")).toBe(label);
  });
});
