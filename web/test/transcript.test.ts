import { describe, expect, it } from "vitest";
import { applyTranscription, stripRepeatedPrefix, type TranscriptEvent, type TranscriptState } from "../src/store/transcript";

const empty: TranscriptState = { transcriptionText: "", refinedHistoryText: "", draftTranscriptionText: "", rawCommittedText: "", isFinal: false };

describe("stripRepeatedPrefix", () => {
  it.each([
    ["hello world again", "hello world", "again"],
    ["rld again", "hello world", "again"],
    ["ld again", "hello world", "ld again"],
    ["fresh text", "", "fresh text"],
    ["", "seen", ""],
    ["  padded  ", "nothing", "padded"],
  ])("%j after %j shows %j", (text, seen, shown) => {
    expect(stripRepeatedPrefix(text, seen)).toBe(shown);
  });
});

describe("applyTranscription", () => {
  const cases: Array<[string, TranscriptState, TranscriptEvent, Partial<TranscriptState> | "same"]> = [
    ["a late partial after a final is ignored", { ...empty, transcriptionText: "done", isFinal: true }, { text: "late", isFinal: false }, "same"],
    ["a refined result replaces a final one", { ...empty, transcriptionText: "done", isFinal: true, rawCommittedText: "raw" },
      { text: " Done. ", isFinal: true, isRefined: true, originalText: null }, { transcriptionText: "Done.", refinedHistoryText: "Done.", draftTranscriptionText: "", rawCommittedText: "raw" }],
    ["a refined result records its unrefined text", empty, { text: "Hi.", isFinal: false, isRefined: true, originalText: " hi " }, { rawCommittedText: "hi" }],
    ["committed and preview split the text", empty, { text: "x", isFinal: false, committedText: "Hello ", previewText: "wor" }, { refinedHistoryText: "Hello", draftTranscriptionText: "wor", transcriptionText: "Hello wor" }],
    ["Chinese committed and preview join without a blank", empty, { text: "x", isFinal: false, committedText: "你好，", previewText: "世界" }, { transcriptionText: "你好，世界" }],
    ["an empty partial never blanks the panel", { ...empty, transcriptionText: "kept" }, { text: "", isFinal: false, committedText: null, previewText: "" }, "same"],
    ["an empty final split clears it", { ...empty, transcriptionText: "kept" }, { text: "", isFinal: true, committedText: null, previewText: null }, { transcriptionText: "", isFinal: true }],
    ["a plain partial repeating three characters shows only the tail as draft", { ...empty, rawCommittedText: "hello world" }, { text: "rld again", isFinal: false }, { transcriptionText: "rld again", draftTranscriptionText: "again" }],
    ["with two repeated characters the whole text is draft", { ...empty, rawCommittedText: "hello world" }, { text: "ld again", isFinal: false }, { draftTranscriptionText: "ld again" }],
    ["a plain final has no draft", { ...empty, draftTranscriptionText: "x" }, { text: "All.", isFinal: true }, { transcriptionText: "All.", draftTranscriptionText: "", isFinal: true }],
    ["an equal result is no update", { ...empty, transcriptionText: "same", draftTranscriptionText: "same" }, { text: "same", isFinal: false }, "same"],
  ];
  it.each(cases)("%s", (_name, state, event, expected) => {
    const next = applyTranscription(state, event);
    if (expected === "same") expect(next).toBe(state);
    else expect(next).toMatchObject(expected);
  });
});
