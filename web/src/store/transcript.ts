// How the live transcript of the home view follows the recognition events.
// Pure: the store applies the result.
import { joinCommittedPreview } from "../lib/joinText";

export interface TranscriptState {
  transcriptionText: string;
  refinedHistoryText: string;
  draftTranscriptionText: string;
  rawCommittedText: string;
  isFinal: boolean;
}

export interface TranscriptEvent {
  text: string;
  isFinal: boolean;
  wasCorrected?: boolean;
  isRefined?: boolean;
  originalText?: string | null;
  committedText?: string | null;
  previewText?: string | null;
}

// `text` without the part that repeats the end of `seen` (an overlap of at
// least three characters counts as a repeat).
export function stripRepeatedPrefix(text: string, seen: string): string {
  const a = text.trim();
  const s = seen.trim();
  if (!a || !s) return a;
  if (a.startsWith(s)) return a.slice(s.length).trimStart();
  for (let k = Math.min(s.length, a.length); k >= 1; k--) {
    if (s.slice(s.length - k) === a.slice(0, k)) return k >= 3 ? a.slice(k).trimStart() : a;
  }
  return a;
}

// The next transcript, or the same object when nothing changes.
export function applyTranscription(state: TranscriptState, e: TranscriptEvent): TranscriptState {
  if (!e.isRefined && state.isFinal && !e.isFinal) return state;
  let next: TranscriptState;
  if (e.isRefined) {
    const s = (e.text ?? "").trim();
    const r = e.originalText == null ? state.rawCommittedText : e.originalText.trim();
    next = { transcriptionText: s, refinedHistoryText: s, draftTranscriptionText: "", rawCommittedText: r || state.rawCommittedText, isFinal: e.isFinal };
  } else if (e.committedText !== undefined || e.previewText !== undefined) {
    const c = (e.committedText ?? "").trim();
    const p = (e.previewText ?? "").trim();
    if (!e.isFinal && !c && !p && !(e.text ?? "").trim()) return state;
    next = { ...state, refinedHistoryText: c, draftTranscriptionText: p, transcriptionText: joinCommittedPreview(c, p), isFinal: e.isFinal };
  } else {
    const d = (e.text ?? "").trim();
    const draft = e.isFinal ? "" : stripRepeatedPrefix(d, state.rawCommittedText);
    next = { ...state, transcriptionText: d, draftTranscriptionText: draft, isFinal: e.isFinal };
  }
  const same = (Object.keys(next) as Array<keyof TranscriptState>).every((k) => next[k] === state[k]);
  return same ? state : next;
}
