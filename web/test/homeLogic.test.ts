import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isMicrophoneError, isRecordShortcut, platformName, recordAction, recordCaption } from "../src/main/home/homeLogic";
import { BAR_COUNT, barRatio, createMeterDriver, emptyMeter, levelTone, type Meter } from "../src/main/home/levelMeter";
import { armInitSafety, createSplashTiming } from "../src/main/splash";

describe("record action and caption by state", () => {
  it.each([
    ["idle", "start", "startRecording", false],
    ["recording", "stop", "stopRecording", false],
    ["processing", "reset", "processing", true],
    ["injecting", "reset", "injecting", true],
    ["pending", "none", "startRecording", false],
    ["locked", "none", "startRecording", false],
  ] as const)("%s → %s, caption %s", (state, action, key, ellipsis) => {
    expect(recordAction(state)).toBe(action);
    expect(recordCaption(state)).toEqual({ key, ellipsis });
  });

  it.each([
    [{ code: "Space", ctrlKey: true, shiftKey: true }, true],
    [{ code: "Space", metaKey: true, shiftKey: true }, true],
    [{ code: "Space", ctrlKey: true }, false],
    [{ code: "Space", ctrlKey: true, shiftKey: true, altKey: true }, false],
    [{ code: "KeyS", ctrlKey: true, shiftKey: true }, false],
  ])("window shortcut %o → %s", (e, expected) => {
    expect(isRecordShortcut({ key: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...e })).toBe(expected);
  });
});

describe("microphone errors", () => {
  it.each([
    ["No audio input device found", true],
    ["Failed to open Microphone", true],
    ["Audio error: stream ended", true],
    ["Silent input for 8 s", true],
    ["未检测到音频输入设备", true],
    ["麦克风不可用", true],
    ["Connection failed: network unreachable", false],
    ["", false],
    [null, false],
  ])("%s → %s", (text, expected) => expect(isMicrophoneError(text)).toBe(expected));

  it.each([
    ["macos", "macOS"],
    ["windows", "Windows"],
    ["linux", "Linux"],
    ["haiku", "haiku"],
  ])("platform %s reads %s", (p, name) => expect(platformName(p)).toBe(name));
});

describe("level meter", () => {
  let now: number;
  let meters: Meter[];
  beforeEach(() => {
    vi.useFakeTimers();
    now = 0;
    meters = [];
  });
  afterEach(() => vi.useRealTimers());
  // Frames every 16 ms, so the 33 ms decay spacing is what counts.
  const driver = () =>
    createMeterDriver((m) => meters.push(m), {
      frame: (fn) => setTimeout(() => ((now += 16), fn()), 16),
      cancelFrame: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
      now: () => now,
    });

  it("scrolls levels in while recording, floors quiet ones, and clears when a new recording starts", () => {
    const d = driver();
    d.level(0.9);
    expect(meters).toHaveLength(0); // not recording
    d.setRecording(true);
    d.level(0.5);
    d.level(0.01);
    const m = d.get();
    expect(m.bars).toHaveLength(BAR_COUNT);
    expect(m.bars.slice(-2)).toEqual([0.5, 0.04]);
    expect(m.level).toBe(0.01);
    d.setRecording(false);
    d.setRecording(true);
    expect(d.get()).toEqual(emptyMeter());
  });

  it("decays by 0.88 at most every 33 ms after a recording and stops at zero", async () => {
    const d = driver();
    d.setRecording(true);
    d.level(1);
    d.setRecording(false);
    await vi.advanceTimersByTimeAsync(32);
    expect(d.get().level).toBe(1);
    await vi.advanceTimersByTimeAsync(16);
    expect(d.get().level).toBeCloseTo(0.88);
    await vi.advanceTimersByTimeAsync(5000);
    expect(d.get()).toEqual(emptyMeter());
    const steps = meters.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(meters).toHaveLength(steps); // the loop has stopped
    // 0.88^k ≤ 0.01 first at k = 37 steps.
    expect(steps).toBe(2 + 37);
  });

  it("a new level during the decay stops it", async () => {
    const d = driver();
    d.setRecording(true);
    d.level(1);
    d.setRecording(false);
    await vi.advanceTimersByTimeAsync(100);
    d.setRecording(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(d.get()).toEqual(emptyMeter());
  });

  it.each([
    [0, 0, 0.04],
    [1, 0, 0.88],
    [2, 5, 1],
    [0.5, 10, 0.5 * (0.12 * Math.sin(2.8) + 0.88)],
  ])("bar value %s at %i is drawn at %f", (v, i, r) => expect(barRatio(v, i)).toBeCloseTo(r));

  it.each([
    [0.81, "red"],
    [0.8, "amber"],
    [0.51, "amber"],
    [0.5, "sage"],
  ])("level %s is %s", (v, tone) => expect(levelTone(v)).toBe(tone));
});

describe("splash timing", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    [300, 1800],
    [2500, 2500],
  ])("initialised after %i ms: fades at %i ms, done 500 ms later", async (initAt, fadeAt) => {
    const seen: string[] = [];
    const s = createSplashTiming(() => seen.push(`fade@${Date.now()}`), () => seen.push(`done@${Date.now()}`));
    s.initialized(false);
    await vi.advanceTimersByTimeAsync(initAt);
    s.initialized(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual([`fade@${fadeAt}`, `done@${fadeAt + 500}`]);
  });

  it("the safety timer initialises a start-up that hangs after 6 s, and only then", async () => {
    let initialized = false;
    armInitSafety(() => initialized, () => (initialized = true));
    await vi.advanceTimersByTimeAsync(5999);
    expect(initialized).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(initialized).toBe(true);
  });
});
