import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CrashReportProvider } from "../src/lib/CrashReportProvider";
import { OverlayController } from "../src/overlay/OverlayController";
import { OverlayView } from "../src/overlay/OverlayView";
import { FakeOverlayNative } from "./support/fakeOverlayNative";

let fake: FakeOverlayNative;
const sink = vi.fn();

async function mount(mode: string, lang: "en" | "zh" = "en") {
  fake = new FakeOverlayNative();
  fake.settings = { voice_input_animation_mode: mode };
  const controller = new OverlayController(fake, undefined, lang);
  const view = render(
    <CrashReportProvider sink={sink}>
      <OverlayView controller={controller} />
    </CrashReportProvider>,
  );
  await act(async () => {});
  const send = async (event: string, payload?: unknown) => act(async () => fake.emit(event, payload));
  return { ...view, controller, send };
}

beforeEach(() => {
  sink.mockReset();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("recording card", () => {
  it.each([
    ["single_line", "en", "Listening..."],
    ["multi_line", "zh", "聆听中..."],
    ["status_only", "en", "Listening..."],
  ])("in %s (%s) shows %s and the mode's class", async (mode, lang, text) => {
    const { container, send } = await mount(mode, lang as "en" | "zh");
    expect(container.querySelector(".overlay-card")).toBeNull();
    await send("recording_started");
    const card = container.querySelector(".overlay-card")!;
    expect(card.className).toContain("mode-" + mode.replace("_", "-"));
    expect(card.textContent).toContain(text);
    expect(container.querySelectorAll(".waveform i")).toHaveLength(mode === "status_only" ? 12 : 0);
  });

  it("shows committed and preview text apart, and service markup only as text", async () => {
    const { container, send } = await mount("multi_line");
    await send("recording_started");
    await send("transcription", { text: 'Hi <img src=x onerror="alert(1)">,\u0007 there', is_final: false });
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector(".committed")!.textContent).toBe('Hi <img src=x onerror="alert(1)">, ');
    expect(container.querySelector(".preview")!.textContent).toBe("there");
    expect(container.querySelector(".caret")).not.toBeNull();
  });

  it("keeps a huge transcript to its tail", async () => {
    const { container, send } = await mount("single_line");
    await send("recording_started");
    await send("transcription", { text: "word ".repeat(50000) + "end", is_final: false });
    const shown = container.querySelector(".preview")!.textContent!;
    expect(shown.length).toBeLessThanOrEqual(2000);
    expect(shown.endsWith("end")).toBe(true);
  });

  it("states lock and processing", async () => {
    const { container, send } = await mount("status_only", "zh");
    await send("recording_started");
    await send("recording_locked");
    expect(container.textContent).toContain("\u{1F512} 已锁定 — 轻触停止");
    await send("recording_processing");
    expect(container.querySelector(".overlay-card")!.className).toContain("shimmer");
    expect(container.querySelectorAll(".processing-dots i")).toHaveLength(3);
  });

  it("shows the gesture hint for a touchpad recording", async () => {
    const { container, send } = await mount("single_line");
    await send("recording_trigger_source", "touchpad_four_finger");
    await send("recording_started");
    expect(container.querySelector(".gesture-hint")!.textContent).toContain("Swipe down to cancel");
  });

  it("bad events never reach the crash boundary", async () => {
    const { container, send } = await mount("bogus");
    for (const [event, payload] of [
      ["recording_started", 1],
      ["transcription", { text: null, committed_text: 5 }],
      ["audio_level", "loud"],
      ["overlay_fly_now", [1, 2]],
      ["show_overlay_tip", { message: { x: 1 } }],
      ["text_copy_fallback", 42],
    ] as const)
      await send(event, payload);
    expect(sink).not.toHaveBeenCalled();
    expect(container.querySelector(".crash-screen")).toBeNull();
  });
});

describe("tips and progress", () => {
  it("keeps line breaks of a custom tip and renders its markup as text", async () => {
    const { container, send } = await mount("single_line");
    await send("show_overlay_tip", { message: "<b>two</b>\nlines", kind: "warning" });
    const tip = container.querySelector(".custom-tip-card")!;
    expect(tip.className).toContain("custom-tip-warning");
    expect(tip.querySelector("b")).toBeNull();
    expect(tip.querySelector(".tip-text")!.textContent).toBe("<b>two</b>\nlines");
  });

  it("shows the voice tip with the trigger and the progress card with its action", async () => {
    const { container, send } = await mount("single_line", "zh");
    fake.settings = { hotkey: "Alt+Space" };
    await send("show_voice_tip", "");
    expect(container.textContent).toContain("试试使用⌥Space启动语音输入，更高效");
    await act(async () => fake.emit("recording_discarded"));
    await send("text_process_started", { source: "hotkey", action: "polish" });
    expect(container.querySelector(".text-progress-card")!.textContent).toContain("正在润色文本请稍候，马上完成");
  });
});

describe("copy cards", () => {
  it("show the front card, three strips at most, the counter and the actions", async () => {
    const { container, send, getByText } = await mount("single_line");
    for (const text of ["one", "two", "three", "four", "five"]) await send("text_copy_fallback", { text });
    expect(container.querySelector(".copy-card")!.textContent).toBe("five");
    const strips = [...container.querySelectorAll<HTMLElement>(".copy-strip")];
    expect(strips.map((s) => s.dataset.depth)).toEqual(["3", "2", "1"]);
    expect(strips.map((s) => s.style.height)).toEqual(["4px", "6px", "8px"]);
    expect(container.querySelector(".copy-counter")!.textContent).toBe("1 / 5");
    expect(getByText("Scroll to browse")).toBeTruthy();
    expect((container.querySelector(".overlay-root") as HTMLElement).style.pointerEvents).toBe("auto");
    fireEvent.click(getByText("Copy All"));
    await act(async () => {});
    expect(fake.clipboard).toEqual(["five\n\nfour\n\nthree\n\ntwo\n\none"]);
  });

  it("one card has no counter, no Copy All, and turns into Copied when clicked", async () => {
    const { container, send, getByText, queryByText } = await mount("single_line", "zh");
    await send("text_copy_fallback", { text: "only" });
    expect(queryByText("全部复制")).toBeNull();
    expect(getByText("关闭")).toBeTruthy();
    fireEvent.click(container.querySelector(".copy-card")!);
    await act(async () => {});
    expect(container.querySelector(".copy-card")!.textContent).toContain("已复制");
  });
});

// The opacity that reaches the screen: the element's own times every ancestor's.
function shownOpacity(el: Element | null): number {
  let o = 1;
  for (let e = el; e; e = e.parentElement) {
    const v = getComputedStyle(e).opacity;
    o *= v === "" ? 1 : Number(v);
  }
  return o;
}

describe("what follows a fade or a fly shows at full opacity", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it.each([
    {
      name: "a recording started during the fly",
      run: async (send: (e: string, p?: unknown) => Promise<void>) => {
        await send("recording_started");
        await send("overlay_fly_now", { text: "flown away" });
        await tick(100);
        await send("recording_started");
      },
      shown: ".overlay-card",
      phase: "recording",
    },
    {
      name: "a copy fallback during the fly",
      run: async (send: (e: string, p?: unknown) => Promise<void>) => {
        await send("recording_started");
        await send("overlay_fly_now", { text: "flown away" });
        await tick(100);
        await send("text_copy_fallback", { text: "to copy" });
      },
      shown: ".copy-card",
      phase: "copy_fallback",
    },
    {
      name: "a tip replaced during its fade",
      run: async (send: (e: string, p?: unknown) => Promise<void>) => {
        await send("show_overlay_tip", { message: "first", duration_ms: 1200 });
        await tick(1200 + 100);
        await send("show_overlay_tip", { message: "second", duration_ms: 5000 });
        await tick(600); // past the first tip's fade
      },
      shown: ".tip-card",
      phase: "custom_tip",
    },
    {
      name: "a voice tip replaced by a custom tip during its fade",
      run: async (send: (e: string, p?: unknown) => Promise<void>) => {
        fake.settings = { hotkey: "Alt+Space" };
        await send("show_voice_tip", "");
        await tick(4000 + 100);
        await send("show_overlay_tip", { message: "second", duration_ms: 5000 });
        await tick(600);
      },
      shown: ".tip-card",
      phase: "custom_tip",
    },
  ])("$name", async ({ run, shown, phase }) => {
    const { container, send } = await mount("single_line");
    await run(send);
    await tick(0);
    expect(container.querySelector<HTMLElement>(".overlay-root")!.dataset.phase).toBe(phase);
    const el = container.querySelector(shown);
    expect(el).not.toBeNull();
    expect(shownOpacity(el)).toBe(1);
  });
});
