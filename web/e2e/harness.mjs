// What the browser tests share: a build of one page entry served the way the
// program serves it, and Debian's chromium started with the machine's flags.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { appGrants, refusalOf } from "./program-policy.mjs";
import { serve } from "./server.mjs";

export const web = fileURLToPath(new URL("..", import.meta.url));
export const chromiumPath = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// Builds the entry (a path below web/; none: every page of the program) into a
// temporary folder, serves it on loopback and starts the browser; resolves to
// { url, browser, close }. A folder of its own, so a build of the program
// running at the same time never swaps the files under the test.
export async function startPages(entry, name) {
  const outDir = mkdtempSync(join(tmpdir(), `qv-web-e2e-${name}-`));
  await build({
    root: web,
    configFile: join(web, "vite.config.ts"),
    logLevel: "error",
    build: { outDir, emptyOutDir: true, ...(entry ? { rollupOptions: { input: { [name]: join(web, entry) } } } : {}) },
  });
  const server = await serve(outDir);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: CHROMIUM_ARGS });
  return {
    url: server.url,
    browser,
    async close() {
      await browser.close();
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

// Collects the page's uncaught errors (and whatever the test adds to
// `problems`); `check` fails on any of them or on a Content-Security-Policy
// violation the fake bridge recorded.
export function watchProblems(page) {
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  const check = async () => {
    const violations = await page.evaluate(() => window.__qvCsp);
    assert.deepEqual([...problems, ...violations.map((v) => JSON.stringify(v))], []);
  };
  return { problems, check };
}

// The fake of the program's message handler (fake-webkit.js) in every page of
// `context`, refusing what the program refuses to that page's window.
export async function installFakeProgram(context) {
  const policy = JSON.stringify(appGrants());
  await context.addInitScript({
    content: `window.__qvRefusal = ((refusalOf, policy) => (label, cmd) => refusalOf(policy, label, cmd))(${refusalOf.toString()}, ${policy});`,
  });
  await context.addInitScript({ path: join(web, "e2e", "fake-webkit.js") });
}
