// Live text arrives as a trimmed committed part and a trimmed preview part;
// joined bare, two words of a spaced script would run together.
const WORDY = /[\p{L}\p{N}]/u;
const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;

// Between two words of a spaced script (or after a Latin clause mark) one
// blank goes back in; Chinese, Japanese and Korean text joins bare.
export function needsJoinSpace(committed: string, preview: string): boolean {
  if (!committed || !preview) return false;
  const a = [...committed].at(-1)!;
  const b = [...preview][0];
  if (CJK.test(a) || CJK.test(b)) return false;
  if (!WORDY.test(b)) return false;
  return WORDY.test(a) || /[,.;:!?]/.test(a);
}

export function joinCommittedPreview(committed: string, preview: string): string {
  return committed + (needsJoinSpace(committed, preview) ? " " : "") + preview;
}
