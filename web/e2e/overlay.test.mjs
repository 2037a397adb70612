// The built overlay and main pages in Debian's chromium, served as the program
// serves them (routes and security policy), with a fake of the program's
// message handler installed before the page loads. Takes a screenshot of the
// overlay per phase, display mode, language and theme, and checks the texts
// and the boxes on screen.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { chromiumPath, installFakeProgram, startPages, watchProblems, web } from "./harness.mjs";

const shots = process.env.QV_E2E_SHOTS ?? join(web, "e2e-shots");
// Bounds of every wait; generous, since the machine may be busy building.
const WAIT = { timeout: 20000 };

let pages;

before(async () => {
  pages = await startPages(undefined, "all");
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await pages?.close();
});

// A page with the fake handler, watched for policy violations and errors.
async function openPage({ path = "/overlay", locale = "en-US", dark = true, width = 720, height = 160 } = {}) {
  const context = await pages.browser.newContext({ viewport: { width, height }, locale, colorScheme: dark ? "dark" : "light" });
  await installFakeProgram(context);
  const page = await context.newPage();
  const { problems, check } = watchProblems(page);
  page.on("console", (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push("console: " + m.text());
  });
  await page.goto(pages.url + path);
  if (path === "/overlay") {
    await page.waitForFunction(() => window.__qvCalls.some((c) => c.cmd === "log_frontend"), null, WAIT);
    // The overlay keeps the class "dark"; the light variant drops it.
    if (!dark) await page.evaluate(() => document.documentElement.classList.remove("dark"));
  }
  return { page, context, check };
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__qvFake.emit(e, p), [event, payload]);
const answer = (page, cmd, value) => page.evaluate(([c, v]) => (window.__qvFake.answers[c] = v), [cmd, value]);
const box = async (page, selector) => {
  const b = await page.locator(selector).first().boundingBox();
  assert.ok(b, `${selector} is on screen`);
  return b;
};

function inside(b, width, height) {
  assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5, `box ${JSON.stringify(b)} inside ${width}x${height}`);
}

// Layout is measured on the next animation frame; two frames later it is done.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function shoot(page, name) {
  await frames(page);
  await page.screenshot({ path: join(shots, name + ".png"), animations: "disabled", omitBackground: true });
}

const TEXT = {
  en: { listening: "Listening...", locked: "Locked — release fingers, tap to stop", lockedStatus: "Locked — tap to stop", processing: "Processing...", tip: "Sign in to Quillvox to enable voice input", progress: "Translating Text", voiceTip: "Try starting voice input with Ctrl+Shift+Space — faster & easier", live: ["Hello there, this is", "a live preview"], sep: " ", copyAll: "Copy All", dismiss: "Dismiss", hint: "Scroll to browse" },
  zh: { listening: "聆听中...", locked: "已锁定 — 可松开手指，轻触停止", lockedStatus: "已锁定 — 轻触停止", processing: "处理中...", tip: "登录 Quillvox，解锁语音输入", progress: "正在翻译文本", voiceTip: "试试使用Ctrl+Shift+Space启动语音输入，更高效", live: ["你好，世界，", "这是实时预览"], sep: "", copyAll: "全部复制", dismiss: "关闭", hint: "滚轮切换卡片" },
};

const VARIANTS = [
  { lang: "en", locale: "en-US", dark: true },
  { lang: "zh", locale: "zh-CN", dark: true },
  { lang: "en", locale: "en-GB", dark: false },
  { lang: "zh", locale: "zh-TW", dark: false },
];

describe("overlay", () => {
for (const v of VARIANTS) {
  const tag = `${v.lang}-${v.dark ? "dark" : "light"}`;
  const tx = TEXT[v.lang];

  describe(`overlay ${tag}`, () => {
    for (const mode of ["single_line", "multi_line", "status_only"]) {
      it(`shows each recording phase in ${mode}`, async () => {
        const { page, context, check } = await openPage(v);
        await answer(page, "get_settings", { voice_input_animation_mode: mode });
        await answer(page, "get_app_state", { recording_state: "Recording" });
        const card = page.locator(".overlay-card");

        await emit(page, "recording_started");
        await card.waitFor(WAIT);
        assert.equal(await page.locator(".overlay-root").getAttribute("data-mode"), mode);
        assert.ok((await card.textContent()).includes(tx.listening));
        await shoot(page, `${tag}-${mode}-listening`);

        await emit(page, "audio_level", { level: 0.8 });
        await emit(page, "transcription", { text: "", committed_text: tx.live[0], preview_text: tx.live[1], is_final: false });
        await shoot(page, `${tag}-${mode}-live`);
        const text = await card.textContent();
        if (mode === "status_only") assert.ok(!text.includes(tx.live[1]), "status_only never shows live text");
        else {
          assert.equal((await page.locator(".committed").textContent()).trim(), tx.live[0]);
          assert.equal(await page.locator(".preview").textContent(), tx.live[1]);
        }
        if (mode === "single_line") {
          // A line that fits is not shifted; a long one keeps its end at the right edge.
          assert.equal(await page.locator(".live-line").evaluate((e) => e.style.transform), "translateX(0px)");
          await emit(page, "transcription", { text: "", committed_text: tx.live[0].repeat(8), preview_text: tx.live[1], is_final: false });
          await frames(page);
          await page.waitForFunction(() => document.querySelector(".live-line").style.transform !== "translateX(0px)", null, WAIT);
          await shoot(page, `${tag}-${mode}-long`);
          const [line, track] = [await box(page, ".live-line"), await box(page, ".live-track")];
          assert.ok(Math.abs(line.x + line.width - (track.x + track.width)) < 2, `line end ${line.x + line.width} at track end ${track.x + track.width}`);
        }
        const b = await box(page, ".overlay-card");
        inside(b, 720, 160);
        assert.ok(b.width >= (mode === "status_only" ? 220 : 150) - 0.5 && b.width <= 692.5, `card width ${b.width}`);

        await emit(page, "recording_locked");
        await page.locator(".dot-locked").waitFor(WAIT);
        await shoot(page, `${tag}-${mode}-locked`);
        if (mode === "status_only") assert.ok((await card.textContent()).includes(tx.lockedStatus));

        await emit(page, "recording_discarded");
        await card.waitFor({ state: "detached", ...WAIT });
        await emit(page, "recording_started");
        if (mode === "status_only") {
          await emit(page, "recording_processing");
          await page.locator(".processing-dots").waitFor(WAIT);
          assert.ok((await card.textContent()).includes(tx.processing));
        } else {
          await emit(page, "transcription", { text: tx.live.join(tx.sep), is_final: true });
          await page.locator(".overlay-card.shimmer").waitFor(WAIT);
        }
        await shoot(page, `${tag}-${mode}-processing`);
        if (mode !== "status_only") {
          await emit(page, "transcription", { text: tx.live.join(tx.sep), is_final: true, is_llm_refined: true });
          await page.locator(".overlay-card.glow").waitFor(WAIT);
          await shoot(page, `${tag}-${mode}-result`);
        }
        await check();
        await context.close();
      });
    }

    it("shows the tips and the text-progress card", async () => {
      const { page, context, check } = await openPage(v);
      await emit(page, "show_login_tip");
      await page.locator(".login-tip-card").waitFor(WAIT);
      assert.equal(await page.locator(".tip-text").textContent(), tx.tip);
      await shoot(page, `${tag}-login-tip`);
      inside(await box(page, ".tip-card"), 720, 160);

      await emit(page, "recording_discarded");
      await emit(page, "show_voice_tip", "");
      await page.locator(".voice-tip-card").waitFor(WAIT);
      assert.equal(await page.locator(".tip-text").textContent(), tx.voiceTip);
      await shoot(page, `${tag}-voice-tip`);

      await emit(page, "recording_discarded");
      await emit(page, "show_overlay_tip", { message: "<b>Microphone</b> switched\nto USB", kind: "warning", duration_ms: 5000 });
      await page.locator(".custom-tip-warning").waitFor(WAIT);
      assert.equal(await page.locator(".tip-text").textContent(), "<b>Microphone</b> switched\nto USB");
      assert.equal(await page.locator(".tip-card b").count(), 0);
      await shoot(page, `${tag}-custom-tip`);

      await emit(page, "recording_discarded");
      await emit(page, "text_process_started", { source: "hotkey", action: "translate" });
      await page.locator(".text-progress-card").waitFor(WAIT);
      assert.ok((await page.locator(".text-progress-title").textContent()).includes(tx.progress));
      await shoot(page, `${tag}-text-progress`);
      inside(await box(page, ".text-progress-card"), 720, 160);
      await check();
      await context.close();
    });

    it("shows the copy cards over the whole monitor", async () => {
      const { page, context, check } = await openPage({ ...v, width: 1280, height: 800 });
      await emit(page, "text_copy_fallback", { text: "The first text that could not be typed." });
      await page.locator(".copy-card").waitFor(WAIT);
      assert.equal(await page.locator(".copy-counter").count(), 0);
      assert.equal(await page.getByText(tx.dismiss).count(), 1);
      await shoot(page, `${tag}-copy-one`);
      const texts = v.lang === "zh" ? ["第二段", "第三段", "第四段", "第五段：这一段比较长，用来看卡片的宽度是否受限。"] : ["second", "third", "fourth", "fifth — a longer text that shows how wide the front card may grow before it wraps"];
      for (const t of texts) await emit(page, "text_copy_fallback", { text: t });
      await page.locator(".copy-strip").nth(2).waitFor(WAIT);
      assert.equal(await page.locator(".copy-strip").count(), 3);
      assert.equal(await page.locator(".copy-counter").textContent(), "1 / 5");
      assert.equal(await page.getByText(tx.copyAll).count(), 1);
      assert.equal(await page.getByText(tx.hint).count(), 1);
      await shoot(page, `${tag}-copy-stack`);
      const front = await box(page, ".copy-card");
      assert.ok(front.width >= 139.5 && front.width <= 480.5, `front card width ${front.width}`);
      const strips = await Promise.all([1, 2, 3].map((d) => box(page, `.copy-strip[data-depth="${d}"]`)));
      const insets = [32, 56, 76]; // twice 16, 16+12 and 16+12+10
      strips.forEach((s, i) => {
        assert.ok(Math.abs(front.width - s.width - insets[i]) < 1, `strip ${i + 1} is ${insets[i]}px narrower`);
        assert.ok(s.y + s.height <= front.y + 0.5, `strip ${i + 1} above the card`);
      });
      const calls = await page.evaluate(() => window.__qvCalls.map((c) => c.cmd));
      assert.ok(calls.includes("ensure_overlay_visible") && calls.includes("set_overlay_interactive"));
      await page.mouse.move(640, 400);
      await page.mouse.wheel(0, 120);
      await page.locator(".copy-counter", { hasText: "2 / 5" }).waitFor(WAIT);
      await check();
      await context.close();
    });
  });
}

});

// What a fly or a fade leaves on the shared elements must not hide the phase
// that follows within its 350 or 550 ms.
describe("overlay after a fly or a fade", () => {
  const shownOpacity = (page, selector) =>
    page.evaluate((sel) => {
      let o = 1;
      const el = document.querySelector(sel);
      if (!el) return "not on the page";
      for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
      return o;
    }, selector);
  const pause = (page, ms) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);
  // A recording card that flies away, then `event` within the fly's 350 ms.
  async function flyThen(page, event, payload, shown) {
    await emit(page, "recording_started");
    await page.locator(".overlay-card").waitFor(WAIT);
    await emit(page, "overlay_fly_now", { text: "The text that flew away" });
    await pause(page, 100);
    await emit(page, event, payload);
    await page.locator(shown).waitFor(WAIT);
  }
  const SEQUENCES = [
    {
      name: "recording-after-fly",
      shown: ".overlay-card",
      run: (page) => flyThen(page, "recording_started", undefined, ".overlay-root[data-phase=recording]"),
    },
    {
      name: "copy-after-fly",
      shown: ".copy-card",
      run: (page) => flyThen(page, "text_copy_fallback", { text: "Pushed text that could not be typed." }, ".copy-card"),
    },
    {
      name: "tip-replaced-mid-fade",
      shown: ".tip-card",
      async run(page) {
        await emit(page, "show_overlay_tip", { message: "The first tip", kind: "info", duration_ms: 1200 });
        await page.locator(".tip-card").waitFor(WAIT);
        await pause(page, 1400);
        await emit(page, "show_overlay_tip", { message: "The tip that replaced it", kind: "warning", duration_ms: 5000 });
        await page.locator(".tip-text", { hasText: "replaced" }).waitFor(WAIT);
        await pause(page, 600);
      },
    },
  ];
  for (const seq of SEQUENCES) {
    it(`shows ${seq.name} at full opacity`, async () => {
      const { page, context, check } = await openPage({ width: 1280, height: 800 });
      await seq.run(page);
      await pause(page, 400); // every transition has ended
      await shoot(page, `after-fly-or-fade-${seq.name}`);
      assert.equal(await shownOpacity(page, seq.shown), 1);
      await check();
      await context.close();
    });
  }
});

describe("main page", () => {
  it("loads under the program's policy without violations", async () => {
    const { page, context, check } = await openPage({ path: "/", width: 920, height: 680 });
    await page.locator("main.app-shell").waitFor(WAIT);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontFamily.length > 0), true);
    const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--qv-bg-primary").trim());
    assert.equal(bg, "#1a1a1a");
    await check();
    await context.close();
  });
});

if (!existsSync(chromiumPath)) throw new Error(`no chromium at ${chromiumPath} (scripts/install-deps installs it)`);
