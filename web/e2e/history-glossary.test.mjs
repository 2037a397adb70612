// The history and glossary pages in Debian's chromium with the fake message
// handler, talking to the fake REST service over loopback: listing, paging,
// expanding, copying and deleting transcripts, adding, editing and deleting
// terms, and what the pages show when the service refuses, fails or hangs. In
// English and Chinese, with a screenshot of each state.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeRest } from "./fake-rest.mjs";
import { installFakeProgram, startPages, watchProblems, web } from "./harness.mjs";

const shots = process.env.QV_E2E_SHOTS ?? join(web, "e2e-shots");
const WAIT = { timeout: 20000 };

// A signed token the page takes as valid for an hour (only its claims are read).
function signedToken() {
  const part = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const now = Math.floor(Date.now() / 1000);
  return `${part({ alg: "none" })}.${part({ sub: "u1", iat: now, exp: now + 3600 })}.sig`;
}
const TOKEN = signedToken();

let pages;
let browser;

before(async () => {
  pages = await startPages("e2e/sections/index.html", "sections");
  browser = pages.browser;
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await pages?.close();
});

// Stands in for auth.json, points the REST client at the fake and sets the
// page's language as the user's settings do.
function installSignIn({ backend, token, uiLanguage }) {
  window.__qvFake.answers.get_backend_url = backend;
  window.__qvFake.answers.get_settings = { ...window.__qvFake.answers.get_settings, ui_language: uiLanguage };
  const kv = token ? { token } : {};
  const handler = window.webkit.messageHandlers.qv;
  const forward = handler.postMessage;
  handler.postMessage = (message) => {
    const { cmd, args } = message;
    if (cmd === "shell:store_get") return Promise.resolve(kv[args.key] ?? null);
    if (cmd === "shell:store_set") return Promise.resolve((kv[args.key] = args.value), null);
    if (cmd === "shell:store_delete") return Promise.resolve(delete kv[args.key]);
    return forward(message);
  };
}

async function openSection(section, locale, rest, { token = TOKEN, clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 920, height: 680 }, locale, colorScheme: "dark" });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pages.url });
  await installFakeProgram(context);
  await context.addInitScript(installSignIn, { backend: rest.url, token, uiLanguage: locale.slice(0, 2) });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const { check } = watchProblems(page);
  // The real main page: signed in from auth.json, then the settings view
  // opened as the tray's menu entry does.
  await page.goto(`${pages.url}/`);
  await page.locator("main[data-screen=home]").waitFor(WAIT);
  await page.evaluate(() => window.__qvFake.emit("open_settings"));
  await page.locator(`.settings-nav-item[data-page=${section}]`).click(WAIT);
  await page.locator(`section.qv-${section}`).waitFor(WAIT);
  return { page, context, check };
}

async function shoot(page, name) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(shots, name + ".png"), animations: "disabled" });
}

// Waits (bounded) until the fake service has seen what the page sent.
async function until(what, condition, limitMs = WAIT.timeout) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error("the fake service never saw " + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const apiRequests = (rest, method, prefix) => rest.state.requests.filter((r) => r.method === method && r.path.startsWith(prefix));

const TEXT = {
  en: {
    days: "Last 7 days", more: "Load More", clear: "Clear All", del: "Delete", cancel: "Cancel", copy: "Copy", copied: "Copied",
    empty: "No transcripts yet", confirmOne: "Permanently delete this transcript?", count: (n) => `${n} / 200 terms`, add: "Add Term",
    edit: "Edit Term", save: "Save", auto: "Auto", misheard: "Misheard: ", limit: "Term limit reached (200)", deleteTerm: "Delete this term?",
    emptyGlossary: "No terms yet", addFirst: "Add your first term", dismiss: "Dismiss", retry: "Retry",
    loadFailed: "Could not load your glossary: ", deleteFailed: "Could not delete the term: ",
  },
  zh: {
    days: "最近 7 天", more: "加载更多", clear: "全部清除", del: "删除", cancel: "取消", copy: "复制", copied: "已复制",
    empty: "暂无转写记录", confirmOne: "确定要永久删除这条转写记录吗？", count: (n) => `已添加 ${n} / 200`, add: "添加术语",
    edit: "编辑术语", save: "保存", auto: "自动", misheard: "误识别：", limit: "术语数量已达上限（200 条）", deleteTerm: "删除这个术语？",
    emptyGlossary: "还没有术语", addFirst: "添加第一个术语", dismiss: "关闭", retry: "重试",
    loadFailed: "无法加载术语表：", deleteFailed: "无法删除术语：",
  },
};

const LONG = "Quillvox turns speech into text. ".repeat(8).trim(); // 263 characters
const transcripts = () => [
  { id: "a/b?c", refinedText: "An id that needs encoding.", rawText: "an id that needs encoding", durationMs: 61500, language: "en" },
  { id: "long", refinedText: "", rawText: LONG, durationMs: 12000, language: "en" },
  { id: "zh1", refinedText: "今天下午三点开会。", rawText: "今天下午三点开会", durationMs: 4200, language: "zh" },
  ...Array.from({ length: 22 }, (_, i) => ({ id: `n${i}`, rawText: `Note number ${i}`, durationMs: 2000 + i * 1000 })),
];

describe("history page", () => {
  for (const [lang, locale] of [["en", "en-US"], ["zh", "zh-CN"]]) {
    const tx = TEXT[lang];

    it(`lists, pages, expands, copies and deletes transcripts in ${lang}`, async () => {
      const rest = await startFakeRest({ token: TOKEN, history: transcripts() });
      const { page, context, check } = await openSection("history", locale, rest);
      const rows = page.locator(".qv-history-item");
      await rows.nth(19).waitFor(WAIT);
      assert.equal(await rows.count(), 20);
      assert.equal(await page.locator(".qv-history-days").textContent(), tx.days);
      assert.match(await rows.first().locator(".qv-history-meta").textContent(), /1m 1s\s*EN$/);
      const longRow = page.locator('.qv-history-item[data-id="long"]');
      assert.equal(await longRow.locator(".qv-history-preview").textContent(), LONG.slice(0, 100) + "...");
      await shoot(page, `history-${lang}-list`);

      // A delete before "load more": the item that moved up from the next page is still listed.
      const odd = page.locator('.qv-history-item[data-id="a/b?c"]');
      await odd.getByRole("button", { name: tx.del }).click();
      const dialog = page.locator("[role=alertdialog]");
      assert.ok((await dialog.textContent()).includes(tx.confirmOne));
      await shoot(page, `history-${lang}-confirm`);
      await dialog.getByRole("button", { name: tx.del }).click();
      await odd.waitFor({ state: "detached", ...WAIT });
      await until("the delete", () => !rest.state.history.some((i) => i.id === "a/b?c"));
      assert.deepEqual(apiRequests(rest, "DELETE", "/api/user/usage/").map((r) => r.path), ["/api/user/usage/a%2Fb%3Fc"]);
      await page.getByRole("button", { name: tx.more }).click();
      await page.getByRole("button", { name: tx.more }).waitFor({ state: "detached", ...WAIT });
      assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.id)), rest.state.history.map((i) => i.id));

      await longRow.locator(".qv-history-row").click();
      assert.equal(await longRow.locator(".qv-history-text").textContent(), LONG);
      await longRow.getByRole("button", { name: tx.copy }).click();
      await longRow.getByRole("button", { name: tx.copied }).waitFor(WAIT);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), LONG);
      await shoot(page, `history-${lang}-expanded`);
      await page.locator('.qv-history-item[data-id="zh1"] .qv-history-row').click();
      assert.equal(await longRow.locator(".qv-history-text").count(), 0, "only one item is expanded");
      assert.ok(rest.state.requests.every((r) => r.authorized), "every request carried the token");
      await check();
      await context.close();
      await rest.close();
    });

    it(`puts back what the service refused to delete, then clears all in ${lang}`, async () => {
      const rest = await startFakeRest({ token: TOKEN, history: transcripts().slice(0, 3) });
      const { page, context, check } = await openSection("history", locale, rest);
      const rows = page.locator(".qv-history-item");
      await rows.nth(2).waitFor(WAIT);
      const ids = () => rows.evaluateAll((els) => els.map((e) => e.dataset.id));

      rest.fail({ method: "DELETE", path: "/api/user/usage/long", status: 500, body: "database unavailable", times: 1 });
      await page.locator('.qv-history-item[data-id="long"]').getByRole("button", { name: tx.del }).click();
      await page.locator("[role=alertdialog]").getByRole("button", { name: tx.del }).click();
      const banner = page.locator(".qv-banner-error");
      await banner.waitFor(WAIT);
      assert.equal(await banner.locator("span").textContent(), "DELETE /api/user/usage/long → HTTP 500: database unavailable");
      assert.deepEqual(await ids(), ["a/b?c", "long", "zh1"]);
      await shoot(page, `history-${lang}-refused`);
      await banner.getByRole("button", { name: tx.dismiss }).click();
      await banner.waitFor({ state: "detached", ...WAIT });

      rest.fail({ method: "DELETE", path: "/api/user/usage", status: 503, times: 1 });
      // The header's button (the question's confirm button has the same name).
      const clearAll = page.locator(".qv-section-head").getByRole("button", { name: tx.clear });
      const question = page.locator("[role=alertdialog]");
      await clearAll.click();
      await question.getByRole("button", { name: tx.clear }).click();
      await banner.waitFor(WAIT);
      assert.match(await banner.textContent(), /^DELETE \/api\/user\/usage → HTTP 503/);
      assert.deepEqual(await ids(), ["a/b?c", "long", "zh1"]);

      // Cancel leaves everything; a click outside closes the question too.
      await clearAll.click();
      await question.getByRole("button", { name: tx.cancel }).click();
      await question.waitFor({ state: "detached", ...WAIT });
      await clearAll.click();
      await page.locator(".qv-modal-backdrop").click({ position: { x: 5, y: 5 } });
      await question.waitFor({ state: "detached", ...WAIT });
      assert.equal(rest.state.history.length, 3);

      await clearAll.click();
      await question.getByRole("button", { name: tx.clear }).click();
      await page.getByText(tx.empty).waitFor(WAIT);
      await until("the clear-all", () => rest.state.history.length === 0);
      assert.equal(await clearAll.count(), 0);
      await shoot(page, `history-${lang}-empty`);
      await check();
      await context.close();
      await rest.close();
    });
  }

  it("ends a load the service never answers at the client's time limit, says so and loads again on Retry", async () => {
    const rest = await startFakeRest({ token: TOKEN, history: transcripts().slice(0, 2) });
    rest.fail({ method: "GET", path: "/api/user/usage", slow: true, times: 1 });
    const { page, context, check } = await openSection("history", "en-US", rest, { clock: true });
    await page.locator(".qv-history [role=status]").waitFor(WAIT);
    await page.waitForFunction(() => document.querySelector(".qv-history [role=status]") !== null, null, WAIT);
    await page.clock.runFor(16000);
    const failure = page.locator(".qv-history [role=alert]");
    await failure.waitFor(WAIT);
    assert.match(await failure.textContent(), /timed out after 15000 ms/);
    assert.equal(await page.getByText(TEXT.en.empty).count(), 0);
    await shoot(page, "history-en-load-failed");
    await failure.getByRole("button", { name: "Retry" }).click(WAIT);
    await page.locator(".qv-history-item").first().waitFor(WAIT);
    assert.equal(await page.locator(".qv-history-item").count(), 2);
    await check();
    await context.close();
    await rest.close();
  });
});

describe("glossary page", () => {
  const terms = () => [
    { id: "g/1", target_term: "Quillvox", source_term: "quill box", source: "auto" },
    { id: "g2", target_term: "Kubernetes", source_term: "Kubernetes", enabled: false },
  ];

  for (const [lang, locale] of [["en", "en-US"], ["zh", "zh-CN"]]) {
    const tx = TEXT[lang];

    it(`lists, adds, edits and deletes terms in ${lang}`, async () => {
      const rest = await startFakeRest({ token: TOKEN, glossary: terms() });
      const { page, context, check } = await openSection("glossary", locale, rest);
      const rows = page.locator(".qv-glossary-item");
      await rows.nth(1).waitFor(WAIT);
      assert.equal(await page.locator(".qv-glossary-count").textContent(), tx.count(2));
      const first = page.locator('.qv-glossary-item[data-id="g/1"]');
      assert.equal(await first.locator(".qv-auto-badge").textContent(), tx.auto);
      assert.equal(await first.locator(".qv-glossary-misheard").textContent(), tx.misheard + "quill box");
      assert.equal(await page.locator('.qv-glossary-item[data-id="g2"] .qv-glossary-misheard').count(), 0);
      assert.equal(await page.locator(".qv-glossary-item.qv-disabled").getAttribute("data-id"), "g2");
      await first.hover();
      await shoot(page, `glossary-${lang}-list`);

      // A new term with a blank misheard field, saved with Enter.
      await page.getByRole("button", { name: tx.add }).click();
      const editor = page.locator(".qv-glossary-editor");
      assert.equal(await editor.locator("h3").textContent(), tx.add);
      assert.ok(await editor.getByRole("button", { name: tx.save }).isDisabled(), "save waits for a term");
      await page.keyboard.type("  Ada Lovelace ");
      await shoot(page, `glossary-${lang}-editor`);
      await page.keyboard.press("Enter");
      await editor.waitFor({ state: "detached", ...WAIT });
      const added = rows.nth(2);
      assert.equal(await added.locator(".qv-glossary-term").textContent(), "Ada Lovelace");
      assert.equal(await added.locator(".qv-glossary-misheard").count(), 0);
      assert.deepEqual(apiRequests(rest, "POST", "/api/glossary")[0].body, { target_term: "Ada Lovelace", source_term: "Ada Lovelace", enabled: true });
      assert.equal(await page.locator(".qv-glossary-count").textContent(), tx.count(3));

      // Editing the auto entry: fields filled, misheard changed, switched off.
      await first.locator(".qv-glossary-terms").click();
      assert.equal(await editor.locator("h3").textContent(), tx.edit);
      const [term, misheard] = [editor.locator("input").nth(0), editor.locator("input").nth(1)];
      assert.deepEqual([await term.inputValue(), await misheard.inputValue()], ["Quillvox", "quill box"]);
      await misheard.fill("quilt vox");
      await editor.getByRole("switch").uncheck();
      await editor.getByRole("button", { name: tx.save }).click();
      await editor.waitFor({ state: "detached", ...WAIT });
      assert.equal(await first.locator(".qv-glossary-misheard").textContent(), tx.misheard + "quilt vox");
      assert.match(await first.getAttribute("class"), /qv-disabled/);
      const put = apiRequests(rest, "PUT", "/api/glossary/");
      assert.deepEqual([put[0].path, put[0].body], ["/api/glossary/g%2F1", { target_term: "Quillvox", source_term: "quilt vox", enabled: false }]);

      // Escape closes the editor without saving.
      await first.locator(".qv-glossary-terms").click();
      await page.keyboard.press("Escape");
      await editor.waitFor({ state: "detached", ...WAIT });

      // Inline delete: cancel first, then confirm.
      const second = page.locator('.qv-glossary-item[data-id="g2"]');
      await second.hover();
      await second.getByRole("button", { name: tx.del }).click();
      assert.ok((await second.textContent()).includes(tx.deleteTerm));
      await shoot(page, `glossary-${lang}-confirm`);
      await second.getByRole("button", { name: tx.cancel }).click();
      await second.hover();
      await second.getByRole("button", { name: tx.del }).click();
      await second.locator(".qv-btn-danger").click();
      await second.waitFor({ state: "detached", ...WAIT });
      assert.deepEqual(rest.state.glossary.map((e) => e.target_term), ["Quillvox", "Ada Lovelace"]);
      assert.ok(rest.state.requests.every((r) => r.authorized), "every request carried the token");
      await check();
      await context.close();
      await rest.close();
    });

    it(`shows the limit, refused deletes and list failures in ${lang}`, async () => {
      const rest = await startFakeRest({ token: TOKEN, glossary: Array.from({ length: 200 }, (_, i) => ({ id: `t${i}`, target_term: `term ${i}` })) });
      const { page, context, check } = await openSection("glossary", locale, rest);
      await page.locator(".qv-glossary-count").waitFor(WAIT);
      assert.equal(await page.locator(".qv-glossary-count").textContent(), tx.count(200));
      await page.getByRole("button", { name: tx.add }).click();
      const editor = page.locator(".qv-glossary-editor");
      await editor.locator("input").first().fill("one too many");
      await editor.getByRole("button", { name: tx.save }).click();
      await editor.locator("[role=alert]").waitFor(WAIT);
      assert.equal(await editor.locator("[role=alert]").textContent(), tx.limit);
      assert.equal(await page.locator(".qv-glossary-item").count(), 200);
      await shoot(page, `glossary-${lang}-limit`);
      await editor.getByRole("button", { name: tx.cancel }).click();

      rest.fail({ method: "DELETE", path: "/api/glossary/t0", status: 500, body: { message: "term is locked" }, times: 1 });
      const row = page.locator('.qv-glossary-item[data-id="t0"]');
      await row.hover();
      await row.getByRole("button", { name: tx.del }).click();
      await row.locator(".qv-btn-danger").click();
      const banner = page.locator(".qv-glossary > .qv-banner-error");
      await banner.waitFor(WAIT);
      assert.equal(await banner.locator("span").textContent(), tx.deleteFailed + "term is locked");
      assert.equal(await page.locator(".qv-glossary-item").count(), 200);
      assert.equal(await row.locator(".qv-glossary-confirm").count(), 0);
      await check();
      await context.close();
      await rest.close();
    });
  }

  it("says what failed when the list fails, with a Retry in place of the empty state, and Retry loads", async () => {
    const rest = await startFakeRest({ token: TOKEN, glossary: terms() });
    rest.fail({ method: "GET", path: "/api/glossary", status: 502, body: "<html>bad gateway</html>", times: 1 });
    const { page, context, check } = await openSection("glossary", "zh-CN", rest);
    const failure = page.locator(".qv-glossary [role=alert]");
    await failure.waitFor(WAIT);
    assert.equal(await failure.locator("span").textContent(), TEXT.zh.loadFailed + "服务器繁忙，请稍后重试");
    assert.equal(await page.getByText(TEXT.zh.emptyGlossary).count(), 0);
    await shoot(page, "glossary-zh-list-failed");
    await failure.getByRole("button", { name: TEXT.zh.retry }).click();
    await page.locator(".qv-glossary-item").nth(1).waitFor(WAIT);
    assert.equal(await failure.count(), 0);
    await check();
    await context.close();
    await rest.close();
  });

  it("ends a list that stalls at the client's time limit and says so", async () => {
    const rest = await startFakeRest({ token: TOKEN, glossary: terms() });
    rest.fail({ method: "GET", path: "/api/glossary", slow: true, times: 1 });
    const { page, context, check } = await openSection("glossary", "en-US", rest, { clock: true });
    await page.waitForFunction(() => document.querySelector(".qv-glossary [role=status]") !== null, null, WAIT);
    await page.clock.runFor(16000);
    const failure = page.locator(".qv-glossary [role=alert]");
    await failure.waitFor(WAIT);
    assert.match(await failure.textContent(), /^Could not load your glossary: request timed out after 15000 ms/);
    assert.equal(await page.getByText(TEXT.en.emptyGlossary).count(), 0);
    await check();
    await context.close();
    await rest.close();
  });

  it("shows a refused token as the service words it", async () => {
    const rest = await startFakeRest({ token: "another token" });
    const { page, context, check } = await openSection("glossary", "en-US", rest);
    const banner = page.locator(".qv-banner-error");
    await banner.waitFor(WAIT);
    assert.equal(await banner.locator("span").textContent(), TEXT.en.loadFailed + "missing or wrong bearer token");
    await shoot(page, "glossary-en-unauthorized");
    await check();
    await context.close();
    await rest.close();
  });
});
