import { describe, expect, it } from "vitest";
import { createTipEmitter } from "../src/lib/overlayTip";

function emitter() {
  let now = 0;
  const sent: unknown[] = [];
  const tips = createTipEmitter(
    async (p) => sent.push(p),
    () => now,
  );
  return { tips, sent, at: (ms: number) => (now = ms) };
}

describe("showOverlayTip", () => {
  it.each([
    ["1.0 s apart, once", 1000, 1],
    ["1.3 s apart, twice", 1300, 2],
  ])("the same tip %s", (_n, gap, count) => {
    const { tips, sent, at } = emitter();
    tips.show("Saved", "info");
    at(gap);
    tips.show(" Saved ", "info");
    expect(sent).toHaveLength(count);
  });

  it("another kind goes out at once, success as info, blanks not at all", () => {
    const { tips, sent } = emitter();
    tips.show("Saved", "success");
    tips.show("Saved", "warning");
    tips.show("   ", "error");
    expect(sent).toEqual([
      { message: "Saved", kind: "info", duration_ms: 3600 },
      { message: "Saved", kind: "warning", duration_ms: 3600 },
    ]);
  });

  it.each([
    [50, 1200],
    [60000, 10000],
    [2500.9, 2500],
    [Number.NaN, 3600],
  ])("duration %s is sent as %s", (ms, want) => {
    const { tips, sent } = emitter();
    tips.show("x", "info", ms);
    expect(sent).toEqual([{ message: "x", kind: "info", duration_ms: want }]);
  });

  it("a failed emit is ignored", () => {
    const tips = createTipEmitter(() => Promise.reject(new Error("no window")), () => 0);
    expect(() => tips.show("x")).not.toThrow();
  });
});
