// The settings view in Debian's chromium with the fake message handler: every
// page in English and Chinese, a change on each page reaching the program's
// update_settings with the whole record, the microphone list dragged by its
// grip, and a shortcut recorded from the keyboard. Takes a screenshot of each
// page.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installFakeProgram, startPages, watchProblems, web } from "./harness.mjs";

const shots = process.env.QV_E2E_SHOTS ?? join(web, "e2e-shots");
const WAIT = { timeout: 20000 };
// A signed-in user whose token runs until 2100.
const TOKEN = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJlMmUtdXNlciIsImV4cCI6NDEwMjQ0NDgwMH0.c2ln";

const RECORD = {
  hotkey: "Alt+Space", alternative_hotkey: null, language: "en-US", model: "whisper-1", api_key: "sk-e2e-secret",
  enable_correction: true, capture_input_context: true, enable_correction_collection: true, injection_method: "Auto",
  auto_inject: true, play_sounds: true, sound_volume: 0.7, show_floating_window: true, ui_language: "en",
  launch_at_login: false, theme: "dark", trigger_activation_delay: 300, trigger_min_recording_duration: 500,
  trigger_lock_threshold: 5000, trigger_silence_timeout: 10000, voice_input_animation_mode: "status_only",
  voice_mode: "Normal", whisper_strategy: null, translate_hotkey: null, polish_hotkey: null,
  translate_target_language: "en", force_opus_transport: true, opus_frame_ms: 20, opus_bitrate_bps: 24000,
  opus_adaptive: false, opus_max_frame_ms: 20, auto_check_update: true,
  voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "Alt+Space" }, mouse: "disabled", touchpad: "four_finger_press" },
  mic_preferences: [
    { device_id: "__system_default__", enabled: true },
    { device_id: "usb", enabled: true },
    { device_id: "hdmi", enabled: false },
  ],
};
const DEVICES = [{ id: "int", name: "Built-in Audio", is_default: true }, { id: "usb", name: "USB Microphone" }, { id: "hdmi", name: "HDMI Input" }];

let pages;
let browser;

before(async () => {
  // The settings view inside the real main-window services (the test entry
  // the history and glossary tests use too).
  pages = await startPages("e2e/sections/index.html", "sections");
  browser = pages.browser;
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await pages?.close();
});

// The program as the page sees it: the record above, three microphones, a
// stored sign-in token, the platform the test names and its touchpad answer.
function program({ record, devices, token, os, touchpad }) {
  const fake = window.__qvFake;
  Object.assign(fake.answers, {
    get_settings: record,
    get_mic_config: { devices, preferences: record.mic_preferences },
    get_audio_devices: devices,
    check_accessibility_permission: true,
    "shell:platform_info": { os, arch: "x86_64" },
    check_touchpad_access: touchpad,
  });
  const kv = { token };
  const post = window.webkit.messageHandlers.qv.postMessage;
  window.webkit.messageHandlers.qv.postMessage = (message) => {
    if (message.cmd === "shell:store_get") {
      window.__qvCalls.push(message);
      return Promise.resolve(kv[message.args.key] ?? null);
    }
    return post(message);
  };
}

async function openSettings(locale, { os = "linux", record = RECORD, touchpad = "available" } = {}) {
  const context = await browser.newContext({ viewport: { width: 920, height: 680 }, locale, colorScheme: "dark" });
  await installFakeProgram(context);
  await context.addInitScript(program, { record: { ...record, ui_language: locale.startsWith("zh") ? "zh" : "en" }, devices: DEVICES, token: TOKEN, os, touchpad });
  const page = await context.newPage();
  const { check } = watchProblems(page);
  await page.goto(pages.url + "/e2e/sections/index.html");
  await page.locator(".settings-view").waitFor(WAIT);
  return { page, context, check };
}

const calls = (page, cmd) => page.evaluate((c) => window.__qvCalls.filter((m) => m.cmd === c).map((m) => m.args), cmd);
const forget = (page) => page.evaluate(() => window.__qvCalls.splice(0));
const lastWrite = async (page, n = 1) => {
  await page.waitForFunction((count) => window.__qvCalls.filter((m) => m.cmd === "update_settings").length >= count, n, WAIT);
  const writes = await calls(page, "update_settings");
  assert.equal(writes.length, n, JSON.stringify(writes.map((w) => Object.keys(w.settings))));
  return writes.at(-1).settings;
};
const goTo = (page, id) => page.click(`.settings-nav-item[data-page="${id}"]`);

async function shoot(page, name) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(shots, name + ".png"), fullPage: true, animations: "disabled" });
}

const TEXT = {
  en: {
    nav: ["General", "Voice Input", "Text Output", "My Glossary", "Account", "History", "Legal"],
    launch: "Launch at Login", mouse: "Mouse", lock: "Lock Mode", clipboard: "Clipboard", terms: "Terms of Service",
    title: "Settings",
  },
  zh: {
    nav: ["通用", "语音输入", "文本输出", "我的术语", "账户", "历史记录", "法律信息"],
    launch: "开机自启动", mouse: "鼠标", lock: "锁定模式", clipboard: "剪贴板", terms: "服务条款",
    title: "设置",
  },
};

describe("settings view", () => {
  for (const [lang, locale] of [["en", "en-US"], ["zh", "zh-CN"]]) {
    const tx = TEXT[lang];
    const base = { ...RECORD, ui_language: lang };

    it(`walks every page and writes each page's change in ${lang}`, async () => {
      const { page, context, check } = await openSettings(locale);
      assert.deepEqual(await page.locator(".settings-nav-label").allTextContents(), tx.nav);
      assert.equal(await page.locator(".settings-title").textContent(), tx.title);

      await shoot(page, `settings-${lang}-general`);
      await forget(page);
      await page.getByRole("switch", { name: tx.launch }).click();
      assert.deepEqual(await lastWrite(page), { ...base, launch_at_login: true });
      assert.deepEqual(await calls(page, "set_launch_at_login"), [{ enabled: true }]);
      await page.getByRole("switch", { name: tx.launch, checked: true }).waitFor(WAIT);

      await goTo(page, "voiceinput");
      await page.locator('[data-trigger="touchpad"]').waitFor(WAIT);
      await shoot(page, `settings-${lang}-voiceinput`);
      await forget(page);
      await page.getByRole("combobox", { name: tx.mouse }).selectOption("middle_button_press");
      assert.deepEqual(await lastWrite(page), {
        ...base, launch_at_login: true,
        voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "Alt+Space" }, mouse: "middle_button_press", touchpad: "four_finger_press" },
      });
      await page.getByRole("switch", { name: tx.lock }).click();
      assert.equal((await lastWrite(page, 2)).trigger_lock_threshold, 0);

      await goTo(page, "textoutput");
      await shoot(page, `settings-${lang}-textoutput`);
      await forget(page);
      await page.getByRole("radio", { name: new RegExp(tx.clipboard) }).check();
      const written = await lastWrite(page);
      assert.equal(written.injection_method, "Clipboard");
      assert.equal(written.api_key, "sk-e2e-secret");
      assert.equal(written.trigger_lock_threshold, 0);

      await goTo(page, "legal");
      await shoot(page, `settings-${lang}-legal`);
      await forget(page);
      await page.getByRole("button", { name: tx.terms }).click();
      await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "shell:open_url"), null, WAIT);
      assert.deepEqual(await calls(page, "shell:open_url"), [{ url: "https://quillvox.example/en/terms" }]);
      assert.deepEqual(await page.locator(".legal-entry").evaluateAll((els) => els.map((e) => e.dataset.url)), [
        "https://quillvox.example/en/terms", "https://quillvox.example/en/privacy", "mailto:contact@quillvox.example",
        "mailto:support@quillvox.example", "https://quillvox.example/en/dashboard/delete-account",
      ]);

      for (const id of ["glossary", "account", "history"]) {
        await goTo(page, id);
        await page.locator(`.settings-view[data-page="${id}"]`).waitFor(WAIT);
        await shoot(page, `settings-${lang}-${id}`);
      }
      await check();
      await context.close();
    });
  }

  it("switches the interface language and the theme", async () => {
    const { page, context, check } = await openSettings("en-US");
    await forget(page);
    await page.getByRole("combobox", { name: "Interface Language" }).selectOption("zh");
    await page.locator(".settings-title", { hasText: "设置" }).waitFor(WAIT);
    assert.deepEqual((await lastWrite(page, 2)).ui_language, "zh");
    await forget(page);
    await page.getByRole("button", { name: "浅色" }).click();
    assert.equal((await lastWrite(page)).theme, "light");
    await page.getByRole("button", { name: "浅色", pressed: true }).waitFor(WAIT);
    await shoot(page, "settings-zh-general-light");
    await check();
    await context.close();
  });

  it("reorders microphones by dragging and records a shortcut from the keyboard", async () => {
    const { page, context, check } = await openSettings("en-US");
    await goTo(page, "voiceinput");
    const rows = page.locator(".mic-row");
    await rows.nth(2).waitFor(WAIT);
    assert.deepEqual(await page.locator(".mic-label").allTextContents(), ["System Default (Built-in Audio)", "USB Microphone", "HDMI Input"]);
    await forget(page);
    // The third row up by 1.6 row pitches lands first.
    await page.locator(".mic-grip").nth(2).scrollIntoViewIfNeeded();
    const [a, b] = [await rows.nth(0).boundingBox(), await rows.nth(1).boundingBox()];
    const pitch = b.y - a.y;
    const grip = await page.locator(".mic-grip").nth(2).boundingBox();
    const x = grip.x + grip.width / 2;
    const y = grip.y + grip.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(x, y - (1.6 * pitch * i) / 8);
    await shoot(page, "settings-en-mic-drag");
    await page.mouse.up();
    await page.waitForFunction(() => window.__qvCalls.some((m) => m.cmd === "update_mic_preferences"), null, WAIT);
    const reordered = [{ device_id: "hdmi", enabled: false }, { device_id: "__system_default__", enabled: true }, { device_id: "usb", enabled: true }];
    assert.deepEqual(await calls(page, "update_mic_preferences"), [{ preferences: reordered }]);
    assert.deepEqual(await page.locator(".mic-label").allTextContents(), ["HDMI Input", "System Default (Built-in Audio)", "USB Microphone"]);

    await forget(page);
    const field = page.locator(".hotkey-field");
    await field.click();
    await page.keyboard.press("k");
    await field.filter({ hasText: "K" }).waitFor(WAIT);
    await page.keyboard.press("Control+Shift+K");
    assert.deepEqual(await lastWrite(page), {
      ...RECORD, hotkey: "CommandOrControl+Shift+K", mic_preferences: reordered,
      voice_input_trigger: { keyboard: { mode: "hotkey", hotkey: "CommandOrControl+Shift+K" }, mouse: "disabled", touchpad: "four_finger_press" },
    });
    await field.filter({ hasText: "Ctrl+Shift+K" }).waitFor(WAIT);
    await check();
    await context.close();
  });

  it("the touchpad card says why the trigger cannot work when the program cannot read a touchpad", async () => {
    const { page, context, check } = await openSettings("en-US", { touchpad: "no_access" });
    await goTo(page, "voiceinput");
    await page.locator('[data-trigger="touchpad"] .trigger-note').filter({ hasText: "Join the input group" }).waitFor(WAIT);
    assert.equal(await page.locator('[data-trigger="touchpad"] .trigger-hint').count(), 0, "no hold hint where the trigger cannot work");
    await shoot(page, "settings-en-touchpad-no-access");
    await check();
    await context.close();
  });

  it("offers no touchpad trigger where the program watches no touchpad", async () => {
    const { page, context } = await openSettings("en-US", { os: "windows" });
    await goTo(page, "voiceinput");
    await page.locator('[data-trigger="mouse"]').waitFor(WAIT);
    assert.equal(await page.locator('[data-trigger="touchpad"]').count(), 0);
    await context.close();
  });
});

describe("settings view in the main page", () => {
  let main;
  before(async () => {
    main = await startPages("index.html", "main");
  });
  after(async () => {
    await main?.close();
  });

  it("opens from the header's gear and switches the window's theme", async () => {
    const context = await main.browser.newContext({ viewport: { width: 920, height: 680 }, locale: "en-US" });
    await installFakeProgram(context);
    await context.addInitScript(program, { record: RECORD, devices: DEVICES, token: TOKEN, os: "linux" });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    await page.goto(main.url + "/");
    await page.locator("button[aria-label=Settings]").click(WAIT);
    await page.locator(".settings-view").waitFor(WAIT);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await page.getByRole("button", { name: "Light" }).click();
    assert.equal((await lastWrite(page)).theme, "light");
    await page.waitForFunction(() => !document.documentElement.classList.contains("dark"), null, WAIT);
    await shoot(page, "settings-en-main-light");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
