// Text lookup for both pages: the language, the tables' fall-backs, the
// placeholders and the short labels of the configured recording trigger.
import { en, type TextKey } from "./en";
import { zh } from "./zh";

export type UiLanguage = "en" | "zh";
export type { TextKey };

export type TextTables = Record<UiLanguage, Partial<Record<string, string>>>;
const tables: TextTables = { en, zh };

// Any Chinese variant ("zh", "zh-CN", "ZH-tw") counts as Chinese.
export function detectUiLanguage(language: string | undefined = globalThis.navigator?.language): UiLanguage {
  return (language ?? "").toLowerCase().startsWith("zh") ? "zh" : "en";
}

// The key's text in the language, else its English text, else the key itself.
export function lookupText(from: TextTables, key: string, lang: UiLanguage): string {
  return from[lang][key] ?? from.en[key] ?? key;
}

export const t = (key: TextKey | string, lang: UiLanguage): string => lookupText(tables, key, lang);

// Plain substitution of the first occurrence only (the values are never markup).
export function fillText(text: string, placeholder: string, value: string | number): string {
  const at = text.indexOf(placeholder);
  if (at < 0) return text;
  return text.slice(0, at) + String(value) + text.slice(at + placeholder.length);
}

// Longer names first, so "CommandOrControl" is not eaten as "Command".
const HOTKEY_SYMBOLS: ReadonlyArray<readonly [string, string]> = [
  ["CommandOrControl", "⌘"],
  ["CmdOrCtrl", "⌘"],
  ["Command", "⌘"],
  ["Cmd", "⌘"],
  ["Meta", "⌘"],
  ["Control", "⌃"],
  ["Ctrl", "⌃"],
  ["Shift", "⇧"],
  ["Alt", "⌥"],
  ["Option", "⌥"],
];

// Off a Mac the keys keep the names their keyboards print, joined by "+".
const PC_KEY_NAMES: Readonly<Record<string, string>> = {
  CommandOrControl: "Ctrl", CmdOrCtrl: "Ctrl", Control: "Ctrl", Ctrl: "Ctrl",
  Command: "Super", Cmd: "Super", Meta: "Super", Super: "Super", Alt: "Alt", Option: "Alt", Shift: "Shift",
};

// `mac`: a Mac's symbols (CommandOrControl is the Command key); elsewhere
// "Ctrl+Alt+K" (CommandOrControl is Control).
export function formatHotkeyLabel(accelerator: string | null | undefined, mac = true): string {
  let label = (accelerator ?? "").trim();
  if (!label) return "";
  if (!mac) return label.split("+").map((k) => (Object.hasOwn(PC_KEY_NAMES, k) ? PC_KEY_NAMES[k] : k)).join("+");
  for (const [name, symbol] of HOTKEY_SYMBOLS) label = label.split(name).join(symbol);
  return label.split("+").join("");
}

const TRIGGER_LABELS: Record<string, Record<UiLanguage, string>> = {
  middle_button_press: { en: "middle button press", zh: "中键长按" },
  side_button_1_press: { en: "side button 1 press", zh: "侧键 1 长按" },
  side_button_2_press: { en: "side button 2 press", zh: "侧键 2 长按" },
  two_finger_press: { en: "two-finger press", zh: "双指长按" },
  three_finger_press: { en: "three-finger press", zh: "三指长按" },
  four_finger_press: { en: "four-finger press", zh: "四指长按" },
  // Values older settings files still hold.
  middle_click: { en: "middle button press", zh: "中键长按" },
  middle_double_click: { en: "middle button press", zh: "中键长按" },
  side_button_1: { en: "side button 1 press", zh: "侧键 1 长按" },
  side_button_2: { en: "side button 2 press", zh: "侧键 2 长按" },
  three_finger_tap: { en: "three-finger press", zh: "三指长按" },
  four_finger_tap: { en: "four-finger press", zh: "四指长按" },
  five_finger_tap: { en: "four-finger press", zh: "四指长按" },
};

export interface TriggerSettings {
  hotkey?: unknown;
  voice_input_trigger?: {
    keyboard?: { mode?: unknown; hotkey?: unknown } | null;
    mouse?: unknown;
    touchpad?: unknown;
  } | null;
}

const trimmed = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

function deviceLabel(value: unknown, lang: UiLanguage): string {
  const v = trimmed(value);
  if (!v || v === "disabled") return "";
  return Object.hasOwn(TRIGGER_LABELS, v) ? TRIGGER_LABELS[v][lang] : "";
}

// The configured trigger as a short label: the keyboard hotkey, else the
// mouse trigger, else the touchpad trigger, else empty.
export function triggerLabel(settings: TriggerSettings | null | undefined, lang: UiLanguage, mac = true): string {
  const trigger = settings?.voice_input_trigger ?? {};
  const keyboard = trigger.keyboard ?? {};
  if (trimmed(keyboard.mode) !== "disabled") {
    const hotkey = trimmed(keyboard.hotkey) || trimmed(settings?.hotkey);
    if (hotkey) return formatHotkeyLabel(hotkey, mac);
  }
  return deviceLabel(trigger.mouse, lang) || deviceLabel(trigger.touchpad, lang);
}
