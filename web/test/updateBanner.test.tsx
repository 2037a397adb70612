import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import {
  acceptDownloadUrl,
  bannerReducer,
  bannerView,
  initialBanner,
  progressPercent,
  readUpdateInfo,
  type BannerAction,
} from "../src/main/update/bannerState";
import { UpdateBanner } from "../src/main/update/UpdateBanner";
import { setTransport } from "../src/native/bridge";
import { hub } from "../src/native/hub";
import type { UpdateInfo } from "../src/native/types";
import { programTransport } from "./support/programTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const info = (updatePolicy: UpdateInfo["updatePolicy"], notes: string | null = null): UpdateInfo => ({
  version: "1.1.0",
  currentVersion: "1.0.0",
  notes,
  pubDate: null,
  updatePolicy,
  isMandatory: updatePolicy === "forced",
});
const force = { minRequiredVersion: "1.2", latestVersion: "1.5", downloadUrl: "https://quillvox.example/download", message: "Too old" };
const available = (p: UpdateInfo["updatePolicy"]): BannerAction => ({ type: "update_available", info: info(p) });
const progress = (downloaded: number, total: number | null): BannerAction => ({
  type: "download_message",
  message: { event: "Progress", data: { chunkLength: 10, downloaded, total } },
});

const run = (actions: BannerAction[]) => actions.reduce(bannerReducer, initialBanner);
const view = (actions: BannerAction[]) => bannerView(run(actions));

describe("which prompt", () => {
  it.each<[string, BannerAction[], Record<string, unknown>]>([
    ["nothing at start", [], { kind: "none" }],
    ["nothing for a silent update", [available("silent")], { kind: "none" }],
    [
      "the green restart banner once a silent update is ready",
      [available("silent"), { type: "update_ready_to_restart" }],
      { kind: "banner", tone: "green", icon: "check", title: "updateReady", buttons: ["restartToUpdate"], closable: true },
    ],
    [
      "a sage banner with Later and Now for a soft update, notes shown",
      [{ type: "update_available", info: info("soft", "Faster start") }],
      { kind: "banner", tone: "sage", icon: "download", title: "updateAvailable", versions: "v1.0.0 → v1.1.0", buttons: ["updateLater", "updateNow"], closable: true, notes: "Faster start" },
    ],
    [
      "an amber banner without Later or close for a forced update",
      [available("forced")],
      { kind: "banner", tone: "amber", icon: "warning", title: "updateRequired", buttons: ["updateNow"], closable: false },
    ],
    ["nothing after a dismiss", [available("soft"), { type: "dismiss" }], { kind: "none" }],
    ["a forced banner ignores a dismiss", [available("forced"), { type: "dismiss" }], { kind: "banner", closable: false }],
    ["the banner again when an update arrives after a dismiss", [available("soft"), { type: "dismiss" }, available("soft")], { kind: "banner" }],
    ["a dismissed banner stays dismissed when installed", [available("soft"), { type: "dismiss" }, { type: "update_installed" }], { kind: "none" }],
    [
      "the downloading banner with its bar and no close",
      [available("soft"), { type: "download_started" }, progress(50, 200)],
      { kind: "banner", title: "downloading", progress: 25, closable: false, buttons: [], notes: "" },
    ],
    [
      "the restart banner after Finished",
      [available("soft"), { type: "download_started" }, { type: "download_message", message: { event: "Finished" } }],
      { kind: "banner", title: "updateReady", buttons: ["restartToUpdate"] },
    ],
    [
      "a download failure with its text and Retry",
      [available("soft"), { type: "download_started" }, { type: "download_failed", error: "signature check failed" }],
      { kind: "banner", buttons: ["retry"], error: "signature check failed" },
    ],
    [
      "an update event does not interrupt a download",
      [available("soft"), { type: "download_started" }, progress(10, 100), available("soft")],
      { kind: "banner", title: "downloading", progress: 10 },
    ],
    ["nothing while checking", [{ type: "check_started" }], { kind: "none" }],
    ["nothing after a check without update", [{ type: "check_started" }, { type: "check_answered", info: null }], { kind: "none" }],
    ["a failed check with Retry", [{ type: "check_started" }, { type: "check_failed", error: "offline" }], { kind: "banner", buttons: ["retry"], error: "offline" }],
    [
      "no Update Now, and the reason, where the program knows it cannot install",
      [{ type: "update_available", info: { ...info("soft"), installBlocked: "not a per-user installation" } }],
      { kind: "banner", buttons: ["updateLater"], blocked: "not a per-user installation", closable: true },
    ],
    [
      "no Update Now for a forced update the program cannot install either",
      [{ type: "update_available", info: { ...info("forced"), installBlocked: "not a per-user installation" } }],
      { kind: "banner", buttons: [], blocked: "not a per-user installation" },
    ],
  ])("%s", (_name, actions, want) => {
    expect(view(actions)).toMatchObject(want);
  });
});

describe("forced update dialog", () => {
  const blocked: BannerAction = { type: "force_update_required", payload: force };
  it.each<[string, BannerAction[], Record<string, unknown>]>([
    ["shows the versions and message", [blocked], { kind: "dialog", message: "Too old", versions: "v1.2 · v1.5", checking: false }],
    ["stays up with its button busy while checking", [blocked, { type: "check_started" }], { kind: "dialog", checking: true }],
    ["stays up when the check fails", [blocked, { type: "check_started" }, { type: "check_failed", error: "offline" }], { kind: "dialog", error: "offline" }],
    ["goes when the check finds nothing", [blocked, { type: "check_started" }, { type: "check_answered", info: null }], { kind: "none" }],
    ["gives way to the update the check finds", [blocked, { type: "check_started" }, { type: "check_answered", info: info("forced") }], { kind: "banner", buttons: ["updateNow"] }],
    ["cannot be dismissed", [blocked, { type: "dismiss" }], { kind: "dialog" }],
    ["is not lifted by an update event", [blocked, available("soft")], { kind: "dialog" }],
  ])("%s", (_name, actions, want) => {
    expect(view(actions)).toMatchObject(want);
  });

  it.each([
    ["https://quillvox.example/download", "https://quillvox.example/download"],
    ["HTTPS://Quillvox.example/d?x=1", "https://quillvox.example/d?x=1"],
    ["http://quillvox.example/download", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["https://user:pw@quillvox.example/", null],
    ["//quillvox.example/download", null],
    ["", null],
  ])("accepts the link %j only over https: %j", (url, want) => {
    expect(acceptDownloadUrl(url)).toBe(want);
    const v = view([{ type: "force_update_required", payload: { ...force, downloadUrl: url } }]);
    expect(v).toMatchObject({ kind: "dialog", downloadUrl: want });
  });
});

describe("progress", () => {
  it.each<[string, number, Record<string, unknown>, number]>([
    ["rounds against the total", 0, { downloaded: 1, total: 3 }, 33],
    ["reaches 100 at the total", 40, { downloaded: 300, total: 300 }, 100],
    ["holds without a total", 40, { downloaded: 300, total: null }, 40],
    ["holds with a zero total", 40, { downloaded: 300, total: 0 }, 40],
    ["holds without a running count", 40, { total: 300 }, 40],
    ["never passes 100", 0, { downloaded: 400, total: 300 }, 100],
  ])("%s", (_name, previous, data, want) => {
    expect(progressPercent(previous, data)).toBe(want);
  });

  it("moves only while downloading, and Progress before Started counts", () => {
    expect(run([progress(50, 100)]).progress).toBe(0);
    expect(run([{ type: "download_started" }, progress(50, 100), { type: "download_message", message: { event: "Started", data: { contentLength: 100 } } }]).progress).toBe(50);
  });

  it("restarts from 0 on a new download", () => {
    expect(run([{ type: "download_started" }, progress(50, 100), { type: "download_failed", error: "x" }, { type: "download_started" }]).progress).toBe(0);
  });
});

it("reads update infos from the program, refusing ones without versions", () => {
  expect(readUpdateInfo({ version: "2", currentVersion: "1", updatePolicy: "bogus" })).toMatchObject({ updatePolicy: "soft", notes: null });
  expect(readUpdateInfo({ version: 2, currentVersion: "1" })).toBeNull();
  expect(readUpdateInfo(null)).toBeNull();
  expect(readUpdateInfo({ version: "2", currentVersion: "1", installBlocked: "why" })).toMatchObject({ installBlocked: "why" });
  expect(readUpdateInfo({ version: "2", currentVersion: "1", installBlocked: 5 })).toMatchObject({ installBlocked: null });
});

describe("UpdateBanner on the bridge", () => {
  afterEach(() => {
    setTransport(null);
    window.__qv = undefined;
    document.body.innerHTML = "";
  });

  type Call = { cmd: string; args: Record<string, unknown> };
  async function mount(answer: (c: Call) => unknown) {
    const calls: Call[] = [];
    setTransport(programTransport("main", async (m) => {
      calls.push(m);
      return answer(m);
    }));
    const el = document.createElement("div");
    document.body.appendChild(el);
    await act(async () => createRoot(el).render(<UpdateBanner lang="en" />));
    const button = (text: string) => [...el.querySelectorAll("button")].find((b) => b.textContent === text);
    return { el, calls, button };
  }

  it("downloads over a channel, shows progress, and restarts", async () => {
    let finish: (v: null) => void = () => {};
    const { el, calls, button } = await mount((c) =>
      c.cmd === "download_and_install_update" ? new Promise((r) => (finish = r)) : null,
    );
    await act(async () => hub().dispatch("update_available", info("soft", "Notes <b>plain</b>")));
    expect(el.textContent).toContain("Update Available");
    expect(el.querySelector(".update-notes")?.textContent).toBe("Notes <b>plain</b>");
    await act(async () => button("Update Now")!.click());
    const sent = JSON.parse(JSON.stringify(calls.find((c) => c.cmd === "download_and_install_update")!.args));
    const channel = (sent.onEvent as { __qvChannel: number }).__qvChannel;
    await act(async () => hub().channel(channel, { event: "Progress", data: { chunkLength: 30, downloaded: 30, total: 40 } }));
    expect(el.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow")).toBe("75");
    await act(async () => hub().channel(channel, { event: "Finished" }));
    await act(async () => finish(null));
    await act(async () => button("Restart to Update")!.click());
    expect(calls.map((c) => c.cmd)).toContain("restart_app");
  });

  it("opens only an https download page from the forced dialog", async () => {
    const { el, calls, button } = await mount(() => null);
    await act(async () => hub().dispatch("force_update_required", force));
    expect(el.querySelector("[role=alertdialog]")?.textContent).toContain("v1.2 · v1.5");
    await act(async () => button("Open Download Page")!.click());
    expect(calls).toContainEqual({ cmd: "shell:open_url", args: { url: "https://quillvox.example/download" } });
    await act(async () => hub().dispatch("force_update_required", { ...force, downloadUrl: "http://evil.example/" }));
    expect(button("Open Download Page")).toBeUndefined();
    // Update Now checks; no update removes the dialog.
    await act(async () => button("Update Now")!.click());
    expect(calls.map((c) => c.cmd)).toContain("check_for_update");
    expect(el.querySelector("[role=alertdialog]")).toBeNull();
  });
});
