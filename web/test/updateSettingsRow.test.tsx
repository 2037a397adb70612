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
    ["a failure settles too", [{ type: "check_started" }, { type: "failed" }, { type: "settle" }], "idle", 0],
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
});
