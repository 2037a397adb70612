// Pure helpers of the overlay: the display mode, the split of a transcript
// into its stable and tentative parts, what may be shown of service text,
// and the card's width.
import type { VoiceInputAnimationMode } from "../native/types";

export function isKnownAnimationMode(v: unknown): v is VoiceInputAnimationMode {
  return v === "multi_line" || v === "single_line" || v === "status_only";
}

// The boolean of older settings files means "show the live text".
export function normalizeAnimationMode(v: unknown): VoiceInputAnimationMode {
  if (isKnownAnimationMode(v)) return v;
  return v === true ? "single_line" : "status_only";
}

const SPLIT_MARKS = new Set([..."，。！？!?；;：:,、"]);

// Everything up to the last clause mark is committed, the rest is preview
// (both trimmed).
export function splitCommittedPreview(text: string): [string, string] {
  const chars = [...text.trim()];
  if (chars.length === 0) return ["", ""];
  let last = -1;
  for (let i = chars.length - 1; i >= 0; i--) {
    if (SPLIT_MARKS.has(chars[i])) {
      last = i;
      break;
    }
  }
  if (last < 0) return ["", chars.join("")];
  return [chars.slice(0, last + 1).join("").trim(), chars.slice(last + 1).join("").trim()];
}

// At most this many characters of a transcript are put on screen: the card
// shows a line or a few, and the newest words are at the end.
export const MAX_SHOWN_CHARS = 2000;

// Service text shown as text: control characters other than line breaks and
// tabs are dropped, and only the tail of a huge text is kept.
export function shownText(text: string): string {
  // eslint-disable-next-line no-control-regex
  const clean = text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, "");
  const chars = [...clean];
  return chars.length > MAX_SHOWN_CHARS ? chars.slice(-MAX_SHOWN_CHARS).join("") : clean;
}

export { needsJoinSpace } from "../lib/joinText";

export const CARD_MIN_WIDTH = 150;
export const CARD_MAX_WIDTH = 640;
const CARD_MARGIN = 28;
const CARD_PADDING = 64;

export function maxCardWidth(innerWidth: number): number {
  return Math.max(CARD_MIN_WIDTH, Math.min(CARD_MAX_WIDTH, innerWidth - CARD_MARGIN));
}

export interface CardLayout {
  cardWidth: number;
  scrollOffset: number;
}

// Single line: the card only grows during a recording and the text shifts
// left so the newest words stay at the right edge. Multi line: the card fits
// the unwrapped text, within the bounds. `chrome` is what the card adds around
// its text track (padding, dot); the shift is taken against the track's width
// at the new card width, so text does not jump while the card grows.
export function cardLayout(
  mode: VoiceInputAnimationMode,
  previous: number,
  measured: number,
  chrome: number,
  innerWidth: number,
): CardLayout {
  const max = maxCardWidth(innerWidth);
  const w = Math.ceil(measured);
  if (mode === "status_only") return { cardWidth: previous, scrollOffset: 0 };
  if (mode === "multi_line") return { cardWidth: Math.min(max, Math.max(CARD_MIN_WIDTH, w + CARD_PADDING)), scrollOffset: 0 };
  if (w <= 0) return { cardWidth: previous, scrollOffset: 0 };
  const cardWidth = Math.max(previous, Math.max(CARD_MIN_WIDTH, Math.min(max, w + CARD_PADDING)));
  const visible = cardWidth - chrome;
  return { cardWidth, scrollOffset: visible > 0 && w > visible ? w - visible : 0 };
}

// Heights of the status waveform's 12 bars for a smoothed level.
export function waveformBars(level: number): number[] {
  const l = Math.min(1, Math.max(0.08, Number.isFinite(level) ? level : 0));
  return Array.from({ length: 12 }, (_, i) => 5 + l * (0.35 + (((5 * i) % 11) / 10) * 0.65) * 18);
}
