// The main page's update prompts in Debian's chromium with the fake message
// handler: the banner through a download to the restart, and the forced
// update dialog, in English and Chinese. Takes a screenshot of each prompt and
// checks its texts and the calls it makes.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installFakeProgram, startPages, watchProblems, web } from "./harness.mjs";

const shots = process.env.QV_E2E_SHOTS ?? join(web, "e2e-shots");
const WAIT = { timeout: 20000 };

let pages;

before(async () => {
  pages = await startPages("index.html", "main");
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await pages?.close();
});

async function openMain(locale) {
  const context = await pages.browser.newContext({ viewport: { width: 920, height: 680 }, locale, colorScheme: "dark" });
  await installFakeProgram(context);
  // The main window speaks the language of its settings.
  await context.addInitScript((lang) => (window.__qvFake.answers.get_settings.ui_language = lang), locale.slice(0, 2));
  const page = await context.newPage();
  const { check } = watchProblems(page);
  await page.goto(pages.url + "/");
  await page.locator("main.app-shell").waitFor(WAIT);
  return { page, context, check };
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__qvFake.emit(e, p), [event, payload]);
const calls = (page, cmd) => page.evaluate((c) => window.__qvCalls.filter((m) => m.cmd === c), cmd);
const toChannel = (page, id, message) => page.evaluate(([i, m]) => window.__qv.channel(i, m), [id, message]);

async function shoot(page, name) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(shots, name + ".png"), animations: "disabled" });
}

const TEXT = {
  en: { available: "Update Available", later: "Later", now: "Update Now", downloading: "Downloading...", ready: "Update ready — restart to finish", restart: "Restart to Update", required: "Update Required", page: "Open Download Page" },
  zh: { available: "有可用更新", later: "稍后", now: "立即更新", downloading: "正在下载...", ready: "更新已就绪，重启后生效", restart: "重启以更新", required: "需要更新", page: "打开下载页面" },
};

const INFO = { version: "1.1.0", currentVersion: "1.0.0", notes: "Faster start-up and a quieter overlay.", pubDate: null, updatePolicy: "soft", isMandatory: false };
const FORCE = { minRequiredVersion: "1.2", latestVersion: "1.5", downloadUrl: "https://quillvox.example/download", message: "This version is no longer supported." };

describe("update prompts", () => {
  for (const [lang, locale] of [["en", "en-US"], ["zh", "zh-CN"]]) {
    const tx = TEXT[lang];

    it(`offers, downloads and restarts in ${lang}`, async () => {
      const { page, context, check } = await openMain(locale);
      const banner = page.locator(".update-banner");
      await emit(page, "update_available", INFO);
      await banner.waitFor(WAIT);
      const offered = await banner.textContent();
      for (const s of [tx.available, tx.later, tx.now, "v1.0.0 → v1.1.0", INFO.notes]) assert.ok(offered.includes(s), `${s} in ${offered}`);
      // The banner slides in from above the window; measure where it comes to rest.
      await banner.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
      const box = await banner.boundingBox();
      assert.ok(box.width <= 540 && box.y >= 0, JSON.stringify(box));
      await shoot(page, `update-${lang}-available`);

      await banner.getByRole("button", { name: tx.now }).click();
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "download_and_install_update"), null, WAIT);
      const [download] = await calls(page, "download_and_install_update");
      const channel = download.args.onEvent.__qvChannel;
      await toChannel(page, channel, { event: "Started", data: { contentLength: 120 } });
      await toChannel(page, channel, { event: "Progress", data: { chunkLength: 30, downloaded: 30, total: 120 } });
      await page.locator('[role=progressbar][aria-valuenow="25"]').waitFor(WAIT);
      assert.ok((await banner.textContent()).includes(tx.downloading));
      assert.equal(await banner.locator(".update-close").count(), 0);
      await shoot(page, `update-${lang}-downloading`);

      await toChannel(page, channel, { event: "Finished" });
      await banner.getByRole("button", { name: tx.restart }).waitFor(WAIT);
      assert.ok((await banner.textContent()).includes(tx.ready));
      assert.equal(await banner.getAttribute("data-tone"), "green");
      await shoot(page, `update-${lang}-ready`);
      await banner.getByRole("button", { name: tx.restart }).click();
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "restart_app"), null, WAIT);
      await check();
      await context.close();
    });

    it(`blocks the window for a required update in ${lang}`, async () => {
      const { page, context, check } = await openMain(locale);
      const dialog = page.locator("[role=alertdialog]");
      await emit(page, "force_update_required", FORCE);
      await dialog.waitFor(WAIT);
      const shown = await dialog.textContent();
      for (const s of [tx.required, FORCE.message, "v1.2 · v1.5", tx.now, tx.page]) assert.ok(shown.includes(s), `${s} in ${shown}`);
      await shoot(page, `update-${lang}-forced`);
      await dialog.getByRole("button", { name: tx.page }).click();
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "shell:open_url"), null, WAIT);
      assert.deepEqual((await calls(page, "shell:open_url")).map((m) => m.args.url), [FORCE.downloadUrl]);

      // A link that is not https is never offered.
      await emit(page, "force_update_required", { ...FORCE, downloadUrl: "http://quillvox.example/download" });
      await dialog.getByRole("button", { name: tx.page }).waitFor({ state: "detached", ...WAIT });
      await check();
      await context.close();
    });
  }
});
