import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  OverlayController,
  flyOffset,
  noEffects,
  realClock,
  type OverlayEvent,
  type OverlayState,
} from "../src/overlay/OverlayController";
import type { Settings } from "../src/native/types";
import { FakeOverlayNative } from "./support/fakeOverlayNative";
import { cardLayout } from "../src/overlay/text";

type Event = [OverlayEvent, unknown?];
// An event, a wait, a change of the program's answers, or events sent in one go.
type Step = Event | { wait: number } | { native: Partial<FakeOverlayNative> } | { burst: Event[] };

let fake: FakeOverlayNative;
let c: OverlayController;
const effects = { ...noEffects, flyCard: vi.fn(() => true), fadeTip: vi.fn(), playFlySound: vi.fn() };

async function boot(mode: unknown = "single_line", init: Partial<FakeOverlayNative> = {}) {
  fake = new FakeOverlayNative();
  fake.settings = { voice_input_animation_mode: mode };
  Object.assign(fake, init);
  c = new OverlayController(fake, realClock, "en");
  c.setEffects(effects);
  await c.start();
  await vi.advanceTimersByTimeAsync(0);
}

async function run(steps: Step[]) {
  for (const s of steps) {
    if (Array.isArray(s)) fake.emit(s[0], s[1]);
    else if ("wait" in s) await vi.advanceTimersByTimeAsync(s.wait);
    else if ("burst" in s) for (const [event, payload] of s.burst) fake.emit(event, payload);
    else Object.assign(fake, s.native);
    await vi.advanceTimersByTimeAsync(0);
  }
}

const pick = (s: OverlayState, keys: Array<keyof OverlayState>) => Object.fromEntries(keys.map((k) => [k, s[k]]));
const partial = (text: string) => ({ text, is_final: false });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  effects.flyCard.mockClear();
  effects.fadeTip.mockClear();
});
afterEach(() => {
  c?.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("recording and live text", () => {
  const cases: Array<{ name: string; mode?: string; steps: Step[]; want: Partial<OverlayState> }> = [
    {
      name: "a repeated recording_started keeps the text shown so far",
      steps: [["recording_started"], ["transcription", partial("hello, wor")], { wait: 200 }, ["recording_started"]],
      want: { phase: "recording", committedText: "hello,", previewText: "wor" },
    },
    {
      name: "a recording_started during a reset is dropped",
      steps: [["recording_started"], { burst: [["recording_discarded"], ["recording_started"]] }],
      want: { phase: "idle" },
    },
    {
      name: "a partial in locked changes nothing",
      steps: [["recording_started"], ["transcription", partial("one")], ["recording_locked"], ["transcription", partial("one two")]],
      want: { phase: "locked", committedText: "", previewText: "one" },
    },
    {
      name: "an ASR final moves recording to processing",
      steps: [["recording_started"], ["transcription", { text: " done. ", is_final: true }]],
      want: { phase: "processing", committedText: "done.", previewText: "" },
    },
    {
      name: "a refined final in processing moves to result",
      steps: [
        ["recording_started"],
        ["transcription", { text: "raw", is_final: true }],
        ["transcription", { text: "Refined.", is_final: true, is_llm_refined: true }],
      ],
      want: { phase: "result", committedText: "Refined." },
    },
    {
      name: "an ASR final in result keeps result",
      steps: [
        ["recording_started"],
        ["transcription", { text: "Refined.", is_final: true, is_llm_refined: true }],
        ["transcription", { text: "late asr", is_final: true }],
      ],
      want: { phase: "result", committedText: "late asr" },
    },
    {
      name: "a committed text with a full-width comma splits into committed and preview",
      steps: [["recording_started"], ["transcription", { text: "", committed_text: "你好，世界", preview_text: "" }]],
      want: { committedText: "你好，", previewText: "世界" },
    },
    {
      name: "split fields are taken as given when the preview is present (null counts as present)",
      steps: [["recording_started"], ["transcription", { text: "x", committed_text: "a, b", preview_text: " c " }]],
      want: { committedText: "a, b", previewText: "c" },
    },
    {
      name: "status_only ignores transcriptions and follows recording_processing",
      mode: "status_only",
      steps: [["recording_started"], ["transcription", partial("hello")], ["recording_processing"]],
      want: { phase: "processing", committedText: "", previewText: "" },
    },
    {
      name: "recording_processing leaves a text mode alone",
      steps: [["recording_started"], ["recording_processing"]],
      want: { phase: "recording" },
    },
    {
      name: "levels are smoothed and bad levels count as silence",
      steps: [["recording_started"], ["audio_level", { level: 1 }], ["audio_level", { level: Number.NaN }], ["audio_level", { level: "0.9" }]],
      want: { smoothedLevel: 0.28 * 0.72 * 0.72 },
    },
    {
      name: "levels outside a recording are ignored",
      steps: [["audio_level", { level: 1 }]],
      want: { smoothedLevel: 0 },
    },
    {
      name: "bad payloads change nothing and break nothing",
      steps: [
        ["recording_started"],
        ["transcription", null],
        ["transcription", 42],
        ["transcription", { text: 7, is_final: "yes" }],
        ["show_overlay_tip", 5],
        ["text_copy_fallback", {}],
        ["text_process_started", null],
      ],
      want: { phase: "recording", committedText: "", previewText: "" },
    },
  ];
  it.each(cases)("$name", async ({ mode, steps, want }) => {
    await boot(mode ?? "single_line");
    await run(steps);
    expect(pick(c.getState(), Object.keys(want) as Array<keyof OverlayState>)).toEqual(want);
  });

  it("logs a bad transcription payload once, not per event", async () => {
    await boot();
    await run([["recording_started"], ["transcription", null], ["transcription", "x"]]);
    expect(fake.logs.filter((l) => l.includes("transcription event"))).toHaveLength(1);
  });

  it.each([
    ["multi_line", "multi_line"],
    [true, "single_line"],
    ["fancy", "status_only"],
    [null, "status_only"],
  ])("reads display mode %s as %s", async (raw, mode) => {
    await boot(raw);
    expect(c.getState().displayMode).toBe(mode);
    expect(fake.logs.some((l) => l.includes("unknown display mode"))).toBe(raw === "fancy");
  });

  it("shows the window when a recording starts and it is hidden", async () => {
    await boot();
    await run([["recording_started"]]);
    expect(fake.names()).toContain("show_overlay");
  });
});

describe("stopping and flying", () => {
  it("a blank recording_stopped hides at once (through the program when the page may not hide)", async () => {
    await boot("single_line", { failOwnWindowOps: true });
    await run([["recording_started"], ["recording_stopped", "   "]]);
    expect(c.getState().phase).toBe("idle");
    expect(fake.names()).toEqual(expect.arrayContaining(["window_hide", "hide_overlay", "set_overlay_interactive"]));
  });

  it("with text, the quick check waits while the program still records and the late one resets", async () => {
    await boot();
    await run([["recording_started"], { native: { recordingState: "Recording" } }, ["recording_stopped", "hi"], { wait: 300 }]);
    expect(c.getState().phase).toBe("recording");
    expect(fake.logs).toContain("[Overlay] Fast fallback skipped: backend still recording");
    await run([{ native: { recordingState: "Idle" } }, { wait: 4700 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("a program that cannot answer counts as not recording", async () => {
    await boot();
    await run([["recording_started"], { native: { appStateFails: true } }, ["recording_stopped", "hi"], { wait: 300 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("a running fly is not cut short by the stop fall-back", async () => {
    await boot();
    await run([["recording_started"], ["overlay_fly_now", { text: "sent" }], ["recording_stopped", "sent"], { wait: 300 }]);
    expect(pick(c.getState(), ["phase", "committedText"])).toEqual({ phase: "flying", committedText: "sent" });
    await run([{ wait: 50 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it.each([
    [{ caret_x: 1000, caret_y: 100, overlay_cx: 500, overlay_cy: 100 }, { dx: 180, dy: 0 }],
    [{ caret_x: 600, caret_y: 100, overlay_cx: 500, overlay_cy: 100 }, { dx: 40, dy: 0 }],
    [{ caret_x: 500.5, caret_y: 100, overlay_cx: 500, overlay_cy: 100 }, { dx: 0, dy: 0 }],
    [{ text: "no coordinates" }, { dx: 0, dy: 0 }],
  ])("flies %o by %o", (payload, offset) => {
    expect(flyOffset(payload)).toEqual(offset);
  });

  it("a fly without the card on screen waits 200 ms, then resets", async () => {
    await boot();
    effects.flyCard.mockReturnValueOnce(false);
    await run([["recording_started"], ["overlay_fly_now", {}], { wait: 199 }]);
    expect(c.getState().phase).toBe("flying");
    await run([{ wait: 1 }]);
    expect(c.getState().phase).toBe("idle");
  });
});

describe("copy cards", () => {
  const texts = (s: OverlayState) => s.copyCards.map((k) => k.text);

  it("the same text in a row gives one card; after two repeats it gives a new one", async () => {
    await boot();
    await run([["text_copy_fallback", { text: "A" }], ["text_copy_fallback", { text: " A " }], ["text_copy_fallback", { text: "A" }]]);
    expect(texts(c.getState())).toEqual(["A"]);
    await run([["text_copy_fallback", { text: "A" }], ["text_copy_fallback", { text: "B" }]]);
    expect(texts(c.getState())).toEqual(["B", "A", "A"]);
    expect(c.getState().phase).toBe("copy_fallback");
  });

  it("cover the monitor and take the mouse, even when the page may not resize itself", async () => {
    await boot("single_line", { failOwnWindowOps: true });
    await run([["text_copy_fallback", { text: "A" }]]);
    expect(fake.calls).toContainEqual(["window_set_size", 1280, 720]);
    expect(fake.names()).toContain("ensure_overlay_visible");
    expect(fake.calls).toContainEqual(["set_overlay_interactive", true]);
    expect(fake.logs.some((l) => l.startsWith("[Overlay] text_copy_fallback received, len=1, phase=idle"))).toBe(true);
  });

  it("a Dismiss while the window is still being put over the monitor leaves it small, hidden and click-through", async () => {
    await boot();
    let answerMonitor = () => {};
    fake.monitorGate = new Promise<void>((resolve) => (answerMonitor = resolve));
    await run([["text_copy_fallback", { text: "A" }]]);
    c.dismiss();
    answerMonitor();
    await run([{ wait: 100 }]);
    const windowCalls = fake.calls.filter((x) =>
      ["window_set_size", "window_set_position", "ensure_overlay_visible", "set_overlay_interactive", "window_hide"].includes(x[0]),
    );
    expect(windowCalls).toEqual([["window_set_size", 720, 160], ["set_overlay_interactive", false], ["window_hide"]]);
    expect(c.getState().phase).toBe("idle");
  });

  it("survive a fly and a stop that follow them", async () => {
    await boot();
    await run([
      ["recording_started"],
      ["text_copy_fallback", { text: "not typed" }],
      ["overlay_fly_now", { text: "not typed" }],
      ["recording_stopped", "not typed"],
      { wait: 6000 },
    ]);
    expect(pick(c.getState(), ["phase", "copyCards"])).toEqual({
      phase: "copy_fallback",
      copyCards: [{ id: 1, text: "not typed", copied: false }],
    });
  });

  it("copy the front card, drop it 600 ms later and reset after the last", async () => {
    await boot();
    await run([["text_copy_fallback", { text: "one" }], ["text_copy_fallback", { text: "two" }]]);
    c.copyFront();
    await run([]);
    expect(fake.clipboard).toEqual(["two"]);
    expect(c.getState().copyCards[0].copied).toBe(true);
    await run([{ wait: 600 }]);
    expect(texts(c.getState())).toEqual(["one"]);
    c.copyFront();
    await run([{ wait: 600 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("Copy All joins the texts with a blank line and resets after 500 ms; a failed write only logs", async () => {
    await boot();
    await run([["text_copy_fallback", { text: "one" }], ["text_copy_fallback", { text: "two" }]]);
    fake.clipboardFails = true;
    c.copyAll();
    await run([{ wait: 600 }]);
    expect(c.getState().phase).toBe("copy_fallback");
    fake.clipboardFails = false;
    c.copyAll();
    await run([{ wait: 500 }]);
    expect(fake.clipboard).toEqual(["two\n\none"]);
    expect(c.getState().phase).toBe("idle");
  });

  it("the wheel rotates the stack at most every 250 ms", async () => {
    await boot();
    await run([["text_copy_fallback", { text: "a" }], ["text_copy_fallback", { text: "b" }], ["text_copy_fallback", { text: "c" }]]);
    c.wheel(10);
    c.wheel(10);
    expect(pick(c.getState(), ["browseIndex"])).toEqual({ browseIndex: 1 });
    expect(texts(c.getState())).toEqual(["b", "a", "c"]);
    await run([{ wait: 250 }]);
    c.wheel(-10);
    expect(texts(c.getState())).toEqual(["c", "b", "a"]);
    expect(c.getState().browseIndex).toBe(0);
  });
});

describe("tips", () => {
  it.each([
    [50, 1200],
    [60000, 10000],
    [undefined, 3600],
  ])("a tip with duration_ms %s shows for %s ms, then fades", async (duration, shown) => {
    await boot();
    await run([["show_overlay_tip", { message: " Saved ", kind: "success", duration_ms: duration }]]);
    expect(pick(c.getState(), ["phase", "tipMessage", "tipKind"])).toEqual({ phase: "custom_tip", tipMessage: "Saved", tipKind: "info" });
    await run([{ wait: shown - 1 }]);
    expect(effects.fadeTip).not.toHaveBeenCalled();
    await run([{ wait: 1 }]);
    expect(effects.fadeTip).toHaveBeenCalledOnce();
    await run([{ wait: 550 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("a tip during a recording waits for idle, and a newer one replaces it", async () => {
    await boot();
    await run([
      ["recording_started"],
      ["show_overlay_tip", { message: "first", kind: "warning" }],
      ["show_overlay_tip", { message: "second", kind: "error" }],
    ]);
    expect(c.getState().phase).toBe("recording");
    await run([["recording_discarded"], { wait: 60 }]);
    expect(pick(c.getState(), ["phase", "tipMessage", "tipKind"])).toEqual({ phase: "custom_tip", tipMessage: "second", tipKind: "error" });
  });

  it("a tip that arrives while a failed start hides the overlay is shown once the hide is done", async () => {
    await boot();
    await run([
      { burst: [["recording_started"], ["recording_stopped", ""], ["show_overlay_tip", { message: "unreachable", kind: "error" }]] },
      { wait: 200 },
    ]);
    expect(pick(c.getState(), ["phase", "tipMessage", "tipKind"])).toEqual({ phase: "custom_tip", tipMessage: "unreachable", tipKind: "error" });
    expect(fake.visible).toBe(true);
  });

  it("recording_stopped empties the tip slot", async () => {
    await boot();
    await run([["recording_started"], ["show_overlay_tip", { message: "later" }], ["recording_stopped", ""], { wait: 200 }]);
    expect(c.getState().phase).toBe("idle");
    expect(c.pendingTip).toBeNull();
  });

  it.each([
    ["the keyboard hotkey", { hotkey: "CmdOrCtrl+Shift+Space" }, "", "⌘⇧Space", "macos"],
    ["the keyboard hotkey with Control off a Mac", { hotkey: "CmdOrCtrl+Shift+Space" }, "", "Ctrl+Shift+Space", "linux"],
    ["the payload's Control off a Mac", { voice_input_trigger: { keyboard: { mode: "disabled" } } }, "CommandOrControl+K", "Ctrl+K", "linux"],
    ["the payload when the settings give none", { voice_input_trigger: { keyboard: { mode: "disabled" } } }, "Alt+K", "⌥K", "macos"],
    ["nothing when both are empty", {}, "", null, "macos"],
  ])("the voice tip names %s", async (_n, settings, payload, label, os) => {
    await boot("single_line");
    fake.settings = settings as Settings;
    fake.os = os;
    await run([["show_voice_tip", payload]]);
    if (label === null) expect(c.getState().phase).toBe("idle");
    else expect(pick(c.getState(), ["phase", "tipTrigger"])).toEqual({ phase: "voice_tip", tipTrigger: label });
  });

  it("the sign-in tip shows only when idle and lasts 5 s", async () => {
    await boot();
    await run([["show_login_tip"], { wait: 5000 + 550 }]);
    expect(c.getState().phase).toBe("idle");
    await run([["recording_started"], ["show_login_tip"]]);
    expect(c.getState().phase).toBe("recording");
  });
});

describe("text progress", () => {
  it.each([
    ["from the voice source", "idle", { source: "voice", action: "polish" }],
    ["during a recording", "recording", { source: "hotkey", action: "polish" }],
  ])("a start %s is ignored", async (_n, phase, payload) => {
    await boot();
    if (phase === "recording") await run([["recording_started"]]);
    await run([["text_process_started", payload]]);
    expect(c.getState().phase).toBe(phase);
  });

  it("shows the action, ends 200 ms after completion and times out after 25 s", async () => {
    await boot();
    await run([["text_process_started", { source: "hotkey", action: "polish" }]]);
    expect(pick(c.getState(), ["phase", "textAction"])).toEqual({ phase: "text_progress", textAction: "polish" });
    await run([["text_process_completed", { source: "hotkey" }], { wait: 200 }]);
    expect(c.getState().phase).toBe("idle");
    await run([["text_process_started", { source: "hotkey", action: "other" }], { wait: 24999 }]);
    expect(pick(c.getState(), ["phase", "textAction"])).toEqual({ phase: "text_progress", textAction: "translate" });
    await run([{ wait: 1 }]);
    expect(c.getState().phase).toBe("idle");
  });
});

describe("watchdog and reload", () => {
  it("resets an active phase older than 7 s once the program is idle", async () => {
    await boot();
    await run([["recording_started"], { native: { recordingState: "Recording" } }, { wait: 9000 }]);
    expect(c.getState().phase).toBe("recording");
    await run([{ native: { recordingState: "Idle" } }, { wait: 1500 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("resets processing after 45 s without a transcription", async () => {
    await boot();
    await run([
      ["recording_started"],
      { native: { recordingState: "Processing" } },
      ["transcription", { text: "x", is_final: true }],
      { wait: 45000 },
    ]);
    expect(c.getState().phase).toBe("processing");
    await run([{ wait: 1500 }]);
    expect(c.getState().phase).toBe("idle");
  });

  it("a reload during a recording comes back in recording", async () => {
    await boot("multi_line", { recordingState: "Recording" });
    expect(pick(c.getState(), ["phase", "displayMode"])).toEqual({ phase: "recording", displayMode: "multi_line" });
    expect(fake.names()).toContain("show_overlay");
    expect(fake.logs[0]).toBe("[OverlayView] Component mounted, hydration OK");
  });

  it("stop removes every listener", async () => {
    await boot();
    c.stop();
    await run([["recording_started"]]);
    expect(c.getState().phase).toBe("idle");
  });
});

describe("card layout", () => {
  // mode, previous width, measured text width, card chrome, window width -> width, shift
  it.each([
    ["single_line", 150, 40, 48, 720, 150, 0],
    ["single_line", 150, 170, 48, 720, 234, 0],
    ["single_line", 300, 100, 48, 720, 300, 0],
    ["single_line", 150, 900, 48, 720, 640, 900 - 592],
    ["single_line", 150, 900, 48, 300, 272, 900 - 224],
    ["single_line", 200, 0, 48, 720, 200, 0],
    ["multi_line", 400, 100, 48, 720, 164, 0],
    ["multi_line", 150, 2000, 48, 720, 640, 0],
    ["status_only", 150, 2000, 48, 720, 150, 0],
  ] as const)("%s from %s with text %s (chrome %s, window %s) is %s wide, shifted %s", (mode, prev, w, chrome, inner, width, shift) => {
    expect(cardLayout(mode, prev, w, chrome, inner)).toEqual({ cardWidth: width, scrollOffset: shift });
  });
});
