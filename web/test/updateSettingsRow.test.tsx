import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UpdateSettingsRow } from "../src/main/update/UpdateSettingsRow";
import { initialRow, rowReducer, type RowAction } from "../src/main/update/settingsRowState";
import { setTransport } from "../src/native/bridge";
import { programTransport } from "./support/programTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const info = { version: "1.1.0", currentVersion: "1.0.0", updatePolicy: "soft" as const };
const run = (actions: RowAction[]) => actions.reduce(rowReducer, initialRow);

describe("settings row", () => {
  it.each<[string, RowAction[], string, number]>([
    ["no update flashes up to date", [{ type: "check_started" }, { type: "check_answered", info: null }], "up_to_date", 0],
    ["settles back to idle", [{ type: "check_started" }, { type: "check_answered", info: null }, { type: "settle" }], "idle", 0],
    ["a failure stays until the next check", [{ type: "check_started" }, { type: "failed", what: "check", error: "offline" }, { type: "settle" }], "error", 0],
    ["an update stays offered", [{ type: "check_answered", info }, { type: "settle" }], "available", 0],
    ["progress without total holds", [{ type: "download_started" }, { type: "download_message", message: { event: "Progress", data: { chunkLength: 5, downloaded: 5, total: null } } }], "downloading", 0],
    ["progress with total moves", [{ type: "download_started" }, { type: "download_message", message: { event: "Progress", data: { chunkLength: 5, downloaded: 5, total: 8 } } }], "downloading", 63],
    ["finished offers the restart", [{ type: "download_started" }, { type: "download_message", message: { event: "Finished" } }, { type: "settle" }], "downloaded", 100],
  ])("%s", (_n, actions, state, progress) => {
    expect(run(actions)).toMatchObject({ state, progress });
  });

  afterEach(() => {
    setTransport(null);
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows Up to date for 3 s after an empty check, then the check button again", async () => {
    vi.useFakeTimers();
    setTransport(programTransport("main", async (m) => (m.cmd === "shell:app_version" ? "1.0.0" : null)));
    const el = document.createElement("div");
    document.body.appendChild(el);
    await act(async () => createRoot(el).render(<UpdateSettingsRow lang="en" />));
    expect(el.textContent).toContain("Current Version: v1.0.0");
    await act(async () => el.querySelector("button")!.click());
    expect(el.textContent).toContain("Up to date");
    await act(async () => vi.advanceTimersByTime(2999));
    expect(el.textContent).toContain("Up to date");
    await act(async () => vi.advanceTimersByTime(1));
    expect(el.querySelector("button")?.textContent).toBe("Check for Updates");
  });

  type Answer = (cmd: string) => unknown;
  async function mountRow(answer: Answer) {
    vi.useFakeTimers();
    const calls: string[] = [];
    setTransport(programTransport("main", async (m) => {
      calls.push(m.cmd);
      if (m.cmd === "shell:app_version") return "1.0.0";
      return answer(m.cmd);
    }));
    const el = document.createElement("div");
    document.body.appendChild(el);
    await act(async () => createRoot(el).render(<UpdateSettingsRow lang="en" />));
    const button = (text: string) => [...el.querySelectorAll("button")].find((b) => b.textContent === text);
    return { el, calls, button };
  }

  it("a failed check says so with its reason until Retry checks again", async () => {
    let reply: Answer = () => Promise.reject("update endpoint did not respond with a successful status code");
    const { el, calls, button } = await mountRow((cmd) => reply(cmd));
    await act(async () => button("Check for Updates")!.click());
    await act(async () => vi.advanceTimersByTime(10000));
    expect(el.querySelector("[role=alert]")?.textContent).toBe("Update check failed: update endpoint did not respond with a successful status code");
    reply = () => null;
    await act(async () => button("Retry")!.click());
    expect(calls.filter((c) => c === "check_for_update")).toHaveLength(2);
    expect(el.querySelector("[role=alert]")).toBeNull();
    expect(el.textContent).toContain("Up to date");
  });

  it("a failed install says why, and a copy that cannot install itself is offered no Update Now", async () => {
    const reason = "this copy of Quillvox (/opt/qv/bin/quillvox) is not a per-user installation in /home/u/.local/lib/quillvox; it cannot install updates";
    let blocked: string | null = null;
    const { el, calls, button } = await mountRow((cmd) => {
      if (cmd === "check_for_update") return { ...info, installBlocked: blocked };
      if (cmd === "download_and_install_update") return Promise.reject(reason);
      return null;
    });
    await act(async () => button("Check for Updates")!.click());
    await act(async () => button("Update Now")!.click());
    await act(async () => vi.advanceTimersByTime(10000));
    expect(el.querySelector("[role=alert]")?.textContent).toBe(`Update failed: ${reason}`);

    blocked = reason;
    await act(async () => button("Retry")!.click());
    expect(el.textContent).toContain("v1.1.0");
    expect(el.textContent).toContain(reason);
    expect(button("Update Now")).toBeUndefined();
    expect(calls.filter((c) => c === "download_and_install_update")).toHaveLength(1);
  });
});
