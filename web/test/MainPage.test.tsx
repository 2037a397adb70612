// The main page from the splash to the screen the sign-in decides, with the
// program behind the production bridge replaced by a scripted transport.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainPage } from "../src/main/MainPage";
import { createMainWindow } from "../src/main/mainWindow";
import { setTransport } from "../src/native/bridge";
import { hub } from "../src/native/hub";
import { programTransport, type ProgramTransport } from "./support/programTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LIVE_TOKEN = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJndWktdGVzdCIsImV4cCI6NDEwMjQ0NDgwMH0.c2ln";

let calls: Array<{ cmd: string; args: Record<string, unknown> }>;
let authFile: Record<string, unknown>;
let settings: Record<string, unknown>;
let root: Root | null;
let el: HTMLDivElement;
let transport: ProgramTransport;

beforeEach(() => {
  vi.useFakeTimers();
  // The profile endpoint is out of reach here: the decoded user is kept.
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 503 }));
  calls = [];
  authFile = {};
  settings = { ui_language: "en", theme: "dark", hotkey: "Ctrl+Alt+R" };
  root = null;
  transport = programTransport("main", (m) => {
    calls.push(m);
    switch (m.cmd) {
      case "get_settings":
        return settings;
      case "check_accessibility_permission":
        return true;
      case "get_app_state":
        return { recording_state: "Idle", connection_state: "Connected" };
      case "start_auth_callback_server":
        return 40123;
      case "shell:store_get":
        return authFile[m.args.key as string] ?? null;
      case "shell:store_set":
        authFile[m.args.key as string] = m.args.value;
        return null;
      case "shell:store_delete":
        return delete authFile[m.args.key as string];
      default:
        return null;
    }
  });
  setTransport(transport);
  el = document.createElement("div");
  document.body.appendChild(el);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  setTransport(null);
  window.__qv = undefined;
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const screen = () => el.querySelector("[data-screen]")?.getAttribute("data-screen");
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function mount() {
  await act(async () => {
    root = createRoot(el);
    root.render(<MainPage mainWindow={createMainWindow()} />);
  });
}

function click(selector: string) {
  const button = el.querySelector<HTMLButtonElement>(selector);
  expect(button, selector).not.toBeNull();
  act(() => button!.click());
}

describe("main page", () => {
  it("shows the splash for 1800 ms and a fade, then the welcome screen; a browser sign-in ends on the home view", async () => {
    await mount();
    expect(screen()).toBe("splash");
    expect(sent("show_main_window")).toHaveLength(1);
    await advance(1799);
    expect(el.querySelector(".splash-leaving")).toBeNull();
    await advance(1);
    expect(el.querySelector(".splash-leaving")).not.toBeNull();
    await advance(500);
    expect(screen()).toBe("welcome");
    expect(sent("update_auth_state")).toEqual([{ isSignedIn: false }]);

    click('[data-provider="google"]');
    await advance(0);
    expect(sent("start_auth_callback_server")).toHaveLength(1);
    expect(sent("shell:open_url")).toEqual([{ url: "https://quillvox.example/en/auth/desktop?provider=google&callback_port=40123" }]);

    await act(async () => hub().dispatch("auth_callback", JSON.stringify({ token: LIVE_TOKEN, refreshToken: "r1" })));
    await advance(0);
    expect(screen()).toBe("home");
    expect(sent("update_auth_state").at(-1)).toEqual({ isSignedIn: true, authToken: LIVE_TOKEN });
    expect(authFile).toMatchObject({ token: LIVE_TOKEN, refreshToken: "r1" });
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("the splash, the welcome screen and the header show the application logo, not the page icon", async () => {
    const logo = (selector: string) => el.querySelector(selector)?.getAttribute("src");
    await mount();
    expect(logo(".splash-logo")).toBe("/app-logo.png");
    await advance(2300);
    expect(logo(".welcome-logo")).toBe("/app-logo.png");
    await act(async () => hub().dispatch("auth_callback", JSON.stringify({ token: LIVE_TOKEN, refreshToken: "r1" })));
    await advance(0);
    expect(logo(".app-header-logo")).toBe("/app-logo.png");
  });

  it("a stored token opens the home view; the gear and the tray's open_settings switch to the settings", async () => {
    authFile.token = LIVE_TOKEN;
    await mount();
    await advance(2300);
    expect(screen()).toBe("home");
    expect(sent("update_auth_state")).toEqual([{ isSignedIn: true, authToken: LIVE_TOKEN }]);
    click(".gear-button");
    expect(screen()).toBe("settings");
    click(".gear-button");
    expect(screen()).toBe("home");
    await act(async () => hub().dispatch("open_settings", null));
    expect(screen()).toBe("settings");
  });

  it("Sign Out empties auth.json, tells the program and shows the welcome screen", async () => {
    Object.assign(authFile, { token: LIVE_TOKEN, refreshToken: "r1", user: { id: "u1", email: "a@b.example", name: "A" } });
    await mount();
    await advance(2300);
    expect(screen()).toBe("home");
    click(".gear-button");
    click('.settings-nav-item[data-page="account"]');
    const signOut = [...el.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "Sign Out");
    expect(signOut).toBeDefined();
    act(() => signOut!.click());
    await advance(0);
    expect(authFile).toEqual({});
    expect(sent("update_auth_state").at(-1)).toEqual({ isSignedIn: false });
    expect(screen()).toBe("welcome");
  });

  it.each([
    { language: "zh", ui_language: "en", site: "zh" },
    { language: "zh-CN", ui_language: "en", site: "zh" },
    { language: "en", ui_language: "zh", site: "en" },
    { language: undefined, ui_language: "zh", site: "en" },
  ])("the welcome screen's terms and privacy links follow the recognition language $language", async (c) => {
    settings = { ...settings, language: c.language, ui_language: c.ui_language };
    await mount();
    await advance(2300);
    expect(screen()).toBe("welcome");
    const links = el.querySelectorAll<HTMLButtonElement>(".welcome-terms .link-button");
    expect(links).toHaveLength(2);
    for (const link of links) act(() => link.click());
    await advance(0);
    expect(sent("shell:open_url")).toEqual([
      { url: `https://quillvox.example/${c.site}/terms` },
      { url: `https://quillvox.example/${c.site}/privacy` },
    ]);
  });

  it("a splash whose show_main_window fails tries its own show, which the program refuses, and carries on", async () => {
    const fallback = programTransport("main", (m) => {
      calls.push(m);
      if (m.cmd === "show_main_window") throw "not now";
      return null;
    });
    setTransport(fallback);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await mount();
    await advance(2300);
    expect(fallback.refused).toEqual(["shell:window_show"]);
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual(
      expect.arrayContaining([expect.stringContaining("show_main_window failed: not now"), expect.stringContaining("The main window could not be shown: shell operation not allowed: window_show")]),
    );
    expect(screen()).toBe("welcome");
  });

  it.each(["hotkey_translate", "hotkey_polish"])("signed out, %s brings the main window forward through the program and tips the overlay", async (event) => {
    await mount();
    await advance(2300);
    expect(screen()).toBe("welcome");
    calls.length = 0;
    await act(async () => hub().dispatch(event, null));
    await advance(0);
    expect(calls.map((c) => c.cmd)).toEqual(expect.arrayContaining(["show_main_window", "shell:emit"]));
    expect(sent("shell:emit")).toEqual([{ event: "show_login_tip", payload: null }]);
    expect(sent("process_selected_text")).toEqual([]);
    expect(transport.refused).toEqual([]);
  });
});
