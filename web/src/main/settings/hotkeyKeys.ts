// What the hotkey recorder makes of one key press, and how it shows an
// accelerator. Pure: the component feeds it key events and renders the answer.
import { formatHotkeyLabel } from "../../i18n";

export interface KeyPress {
  code: string; // the physical key (KeyboardEvent.code)
  key: string; // the produced key (KeyboardEvent.key)
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  fn: boolean; // getModifierState("Fn")
}

export type RecorderStep =
  | { kind: "cancel" }
  | { kind: "accept"; value: string }
  // Not (yet) a valid shortcut: shown while recording goes on.
  | { kind: "show"; combo: string; fnTip: boolean };

const NAMED_CODES: Record<string, string> = {
  Space: "Space", Enter: "Enter", Backspace: "Backspace", Tab: "Tab", Delete: "Delete", CapsLock: "CapsLock",
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  Backquote: "`", Minus: "-", Equal: "=", BracketLeft: "[", BracketRight: "]", Backslash: "\\",
  Semicolon: ";", Quote: "'", Comma: ",", Period: ".", Slash: "/",
  PageUp: "PageUp", PageDown: "PageDown", Home: "Home", End: "End",
};

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);
const FUNCTION_KEY = /^F[1-9]\d?$/;
// Keys a shortcut may use without a modifier (on a Mac keyboard they need fn).
const STANDALONE = new Set(["PageUp", "PageDown", "Home", "End", "Delete"]);

export const isStandaloneKey = (name: string) => FUNCTION_KEY.test(name) || STANDALONE.has(name);

// The name of the physical key, independent of the keyboard layout.
export function keyName(code: string, key: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1];
  if (FUNCTION_KEY.test(code)) return code;
  if (Object.hasOwn(NAMED_CODES, code)) return NAMED_CODES[code];
  if (code.startsWith("Numpad")) return code.toUpperCase();
  return key.length === 1 ? key.toUpperCase() : key;
}

export function recorderStep(press: KeyPress): RecorderStep {
  if (press.key === "Escape" || press.code === "Escape") return { kind: "cancel" };
  const modifiers: string[] = [];
  if (press.metaKey || press.ctrlKey) modifiers.push("CommandOrControl");
  if (press.altKey) modifiers.push("Alt");
  if (press.shiftKey) modifiers.push("Shift");
  const isModifier = MODIFIER_KEYS.has(press.key);
  const name = isModifier ? "" : keyName(press.code, press.key);
  let fnTip = false;
  if (press.fn && !isModifier) {
    if (isStandaloneKey(name)) modifiers.unshift("Fn");
    else fnTip = true;
  }
  const combo = [...modifiers, ...(name ? [name] : [])].join("+");
  if (!isModifier && (modifiers.length > 0 || isStandaloneKey(name))) return { kind: "accept", value: combo };
  return { kind: "show", combo, fnTip };
}

// The accelerator as the field shows it. On a Mac: symbols for the first
// modifier of each kind, "fn+" for a leading Fn (and for a bare key that the
// keyboard types only with fn). Off a Mac: the key names joined by "+",
// through the formatter of the home view and the overlay, so all three agree.
export function displayHotkey(value: string, isMac: boolean): string {
  if (!isMac) return formatHotkeyLabel(value, false);
  let shown = value.replace("CommandOrControl", "⌘").replace("Shift", "⇧").replace("Alt", "⌥").replace("Space", "␣");
  if (shown.startsWith("Fn+")) shown = "fn+" + shown.slice(3);
  else if (isStandaloneKey(value)) shown = "fn+" + shown;
  return shown;
}
