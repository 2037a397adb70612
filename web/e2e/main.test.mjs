// The main window in Debian's chromium with the fake message handler: the
// splash, the welcome screen, a browser sign-in through the fake website, and
// the home view idle, recording and with an error dialog, in English and
// Chinese. Takes a screenshot of each screen and checks its texts and calls.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeWebsite } from "./fake-website.mjs";
import { installFakeProgram, startPages, watchProblems, web } from "./harness.mjs";

const shots = process.env.QV_E2E_SHOTS ?? join(web, "e2e-shots");
const WAIT = { timeout: 20000 };
const CALLBACK_PORT = 40123;

let pages;
let browser;
let site;

before(async () => {
  pages = await startPages(undefined, "main");
  browser = pages.browser;
  site = await startFakeWebsite();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await pages?.close();
  await site?.close();
});

// What the program's loopback server would receive from the browser: the
// fake website's redirect, followed to a listener of our own.
async function signInAtWebsite(lang) {
  let got;
  const loopback = createServer((req, res) => {
    got = Object.fromEntries(new URL(req.url, "http://127.0.0.1").searchParams);
    res.end("ok");
  });
  await new Promise((r) => loopback.listen(0, "127.0.0.1", r));
  const reply = await fetch(`${site.url}/${lang}/auth/desktop?provider=google&callback_port=${loopback.address().port}`);
  await reply.text();
  await new Promise((r) => loopback.close(r));
  assert.ok(got?.token && got?.refresh_token, JSON.stringify(got));
  return got;
}

async function openMain(lang, locale, { scripts = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 920, height: 680 }, locale, colorScheme: "dark" });
  await installFakeProgram(context);
  await context.addInitScript(
    ([backend, uiLanguage, port]) => {
      Object.assign(window.__qvFake.answers, {
        get_backend_url: backend,
        get_settings: { ui_language: uiLanguage, theme: "dark", hotkey: "Ctrl+Alt+R", voice_input_animation_mode: "multi_line", play_sounds: false },
        check_accessibility_permission: true,
        start_auth_callback_server: port,
        get_app_state: { recording_state: "Idle", connection_state: "Connected" },
      });
    },
    [site.url, lang, CALLBACK_PORT],
  );
  const page = await context.newPage();
  // Without its scripts the page shows what it was delivered with: the splash.
  if (!scripts) await page.route("**/*.js", (route) => route.abort());
  const { check } = watchProblems(page);
  await page.goto(pages.url + "/");
  return { page, context, check };
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__qvFake.emit(e, p), [event, payload]);
const calls = (page, cmd) => page.evaluate((c) => window.__qvCalls.filter((m) => m.cmd === c).map((m) => m.args), cmd);
const screen = (page, name) => page.locator(`[data-screen="${name}"]`);

async function shoot(page, name) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(shots, name + ".png"), animations: "disabled" });
}

const TEXT = {
  en: { describe: "Sign in to start using voice input across any application", google: "Continue with Google", stop: "Stop Recording", live: "Transcribing...", notice: "Notice", ok: "OK", start: "Start Recording" },
  zh: { describe: "登录后即可在任何应用中使用语音输入", google: "使用 Google 继续", stop: "停止录音", live: "实时转写中...", notice: "提示", ok: "好的", start: "开始录音" },
};

describe("main window", () => {
  for (const [lang, locale] of [["en", "en-US"], ["zh", "zh-CN"]]) {
    const tx = TEXT[lang];

    it(`signs in through the browser and shows the home view in ${lang}`, async () => {
      const { page, context, check } = await openMain(lang, locale);
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "show_main_window"), null, WAIT);

      const welcome = screen(page, "welcome");
      await welcome.waitFor(WAIT);
      assert.ok((await welcome.textContent()).includes(tx.describe));
      await shoot(page, `main-${lang}-welcome`);
      assert.deepEqual(await calls(page, "update_auth_state"), [{ isSignedIn: false }]);

      await welcome.getByRole("button", { name: tx.google }).click();
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "shell:open_url"), null, WAIT);
      assert.deepEqual(await calls(page, "shell:open_url"), [{ url: `https://quillvox.example/${lang}/auth/desktop?provider=google&callback_port=${CALLBACK_PORT}` }]);

      const { token, refresh_token: refreshToken } = await signInAtWebsite(lang);
      await emit(page, "auth_callback", JSON.stringify({ token, refreshToken }));
      await screen(page, "home").waitFor(WAIT);
      assert.deepEqual((await calls(page, "update_auth_state")).at(-1), { isSignedIn: true, authToken: token });
      await page.waitForFunction((t) => window.__qvFake.kv.token === t, token, WAIT);
      assert.equal(await page.evaluate(() => window.__qvFake.kv.refreshToken), refreshToken);
      await page.waitForFunction(() => window.__qvFake.kv.user?.displayName === "Ada Lovelace", null, WAIT);
      assert.ok(site.requests.some((r) => r.path === "/api/user/profile" && r.authorization === "Bearer " + token));
      await page.getByRole("button", { name: tx.start }).waitFor(WAIT);
      assert.ok((await page.locator(".keycap").textContent()).includes("Ctrl+Alt+R"));
      await shoot(page, `main-${lang}-home`);

      // A recording with live text and a rising level.
      await emit(page, "recording_started", null);
      for (const level of [0.2, 0.6, 0.9, 0.4]) {
        await emit(page, "audio_level", level);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      }
      await emit(page, "transcription", { text: "Hello from the microphone", is_final: false, committed_text: "Hello from", preview_text: "the microphone" });
      await page.getByRole("button", { name: tx.stop }).waitFor(WAIT);
      await page.locator(".transcript-text", { hasText: "Hello from" }).waitFor(WAIT);
      assert.ok((await page.locator(".home-right").textContent()).includes(tx.live));
      await page.waitForFunction(() => Math.max(...[...document.querySelectorAll(".level-bar")].map((b) => b.getBoundingClientRect().height)) > 20, null, WAIT);
      await shoot(page, `main-${lang}-recording`);

      // An error that is not about the microphone: the dialog, and OK resets.
      await emit(page, "recording_stopped", "");
      await emit(page, "error", { message: "Connection failed: network unreachable" });
      const dialog = page.locator("[role=alertdialog]");
      await dialog.waitFor(WAIT);
      const shown = await dialog.textContent();
      for (const s of [tx.notice, "Connection failed: network unreachable"]) assert.ok(shown.includes(s), `${s} in ${shown}`);
      await shoot(page, `main-${lang}-error`);
      await dialog.getByRole("button", { name: tx.ok }).click();
      await dialog.waitFor({ state: "detached", ...WAIT });
      assert.equal((await calls(page, "reset_recording_state")).length, 1);
      await check();
      await context.close();
    });
  }

  it("the page is delivered showing the splash", async () => {
    const { page, context } = await openMain("en", "en-US", { scripts: false });
    const splash = screen(page, "splash");
    await splash.waitFor(WAIT);
    assert.ok((await splash.textContent()).includes("Voice input for every application"));
    // Its entrance animations end; the rings repeat for ever.
    await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect.getTiming().iterations !== Infinity).map((a) => a.finished)));
    await page.screenshot({ path: join(shots, "main-splash.png") });
    await context.close();
  });

  it("a stored sign-in opens the home view; the device question is answered", async () => {
    const { token } = site.issue();
    const { page, context, check } = await openMain("en", "en-US");
    await page.evaluate((t) => (window.__qvFake.kv.token = t), token);
    // The store was empty when the page read it first: load again with it filled.
    await context.addInitScript((t) => (window.__qvFake.kv.token = t), token);
    await page.reload();
    await screen(page, "home").waitFor(WAIT);
    assert.deepEqual(await calls(page, "update_auth_state"), [{ isSignedIn: true, authToken: token }]);
    await emit(page, "device_remember_prompt", { device_name: "Desk", platform: "linux" });
    const dialog = page.getByRole("dialog");
    await dialog.waitFor(WAIT);
    assert.ok((await dialog.textContent()).includes("Desk (Linux)"));
    await shoot(page, "main-en-device");
    await dialog.getByRole("button", { name: "Remember" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(await calls(page, "respond_device_remember"), [{ accepted: true }]);
    await check();
    await context.close();
  });
});
