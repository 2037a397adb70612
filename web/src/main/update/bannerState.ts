// What the update banner shows, as pure functions: a reducer over the native
// update events and the banner's own actions, and the view it renders from
// the state. The component only wires these to the bridge.
import type { TextKey } from "../../i18n";
import type { DownloadEvent, UpdateInfo } from "../../native/types";

export type BannerStateName =
  | "idle"
  | "checking"
  | "available"
  | "downloading"
  | "downloaded"
  | "error"
  | "force_blocked";

export interface ForceUpdateRequired {
  minRequiredVersion: string;
  latestVersion: string;
  downloadUrl: string;
  message: string;
}

export interface Banner {
  state: BannerStateName;
  info: UpdateInfo | null;
  progress: number;
  error: string;
  dismissed: boolean;
  force: ForceUpdateRequired | null;
}

export const initialBanner: Banner = { state: "idle", info: null, progress: 0, error: "", dismissed: false, force: null };

export type BannerAction =
  | { type: "force_update_required"; payload: ForceUpdateRequired }
  | { type: "update_available"; info: UpdateInfo }
  | { type: "update_ready_to_restart" }
  | { type: "update_installed" }
  | { type: "check_started" }
  | { type: "check_answered"; info: UpdateInfo | null }
  | { type: "check_failed"; error: string }
  | { type: "download_started" }
  | { type: "download_message"; message: DownloadEvent }
  | { type: "download_failed"; error: string }
  | { type: "dismiss" };

const isText = (v: unknown): v is string => typeof v === "string";
const record = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

// An update info from the program, or null when it lacks the version fields.
export function readUpdateInfo(v: unknown): UpdateInfo | null {
  const r = record(v);
  if (!r || !isText(r.version) || !isText(r.currentVersion)) return null;
  const policy = r.updatePolicy === "silent" || r.updatePolicy === "forced" ? r.updatePolicy : "soft";
  return {
    version: r.version,
    currentVersion: r.currentVersion,
    notes: isText(r.notes) ? r.notes : null,
    pubDate: isText(r.pubDate) ? r.pubDate : null,
    updatePolicy: policy,
    isMandatory: r.isMandatory === true,
    installBlocked: isText(r.installBlocked) && r.installBlocked ? r.installBlocked : null,
  };
}

export function readForceUpdate(v: unknown): ForceUpdateRequired | null {
  const r = record(v);
  if (!r || !isText(r.minRequiredVersion) || !isText(r.latestVersion)) return null;
  return {
    minRequiredVersion: r.minRequiredVersion,
    latestVersion: r.latestVersion,
    downloadUrl: isText(r.downloadUrl) ? r.downloadUrl : "",
    message: isText(r.message) ? r.message : "",
  };
}

// The forced update's download page comes from the service; only an https
// address without credentials is ever handed to the URL opener.
export function acceptDownloadUrl(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== "https:" || !parsed.hostname || parsed.username || parsed.password) return null;
  return parsed.href;
}

// Percent of the download; without a positive total the bar stays put.
export function progressPercent(previous: number, data: { downloaded?: unknown; total?: unknown }): number {
  const { downloaded, total } = data;
  if (typeof total !== "number" || !(total > 0) || typeof downloaded !== "number") return previous;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

const isForced = (b: Banner) => b.info?.updatePolicy === "forced" || b.force !== null || b.state === "force_blocked";

function onUpdateAvailable(b: Banner, info: UpdateInfo): Banner {
  // A running download keeps the info it started with; a forced block stays
  // until a check from its dialog succeeds.
  if (b.state === "downloading" || b.state === "downloaded" || b.state === "force_blocked") return b;
  if (info.updatePolicy === "silent") return { ...b, info };
  return { ...b, info, state: "available", dismissed: false };
}

function onDownloadMessage(b: Banner, message: DownloadEvent): Banner {
  if (b.state !== "downloading") return b;
  if (message.event === "Progress") return { ...b, progress: progressPercent(b.progress, message.data ?? {}) };
  if (message.event === "Finished") return { ...b, progress: 100, state: "downloaded" };
  return b;
}

export function bannerReducer(b: Banner, a: BannerAction): Banner {
  switch (a.type) {
    case "force_update_required":
      return { ...b, force: a.payload, state: "force_blocked", dismissed: false };
    case "update_available":
      return onUpdateAvailable(b, a.info);
    case "update_ready_to_restart":
      return { ...b, state: "downloaded", dismissed: false };
    case "update_installed":
      return { ...b, state: "downloaded" };
    case "check_started":
      return { ...b, state: "checking", error: "" };
    case "check_answered":
      if (!a.info) return { ...b, state: "idle", force: null };
      return { ...b, state: "available", info: a.info, force: null, dismissed: false };
    case "check_failed":
      // A failed check never lifts a forced block.
      return { ...b, state: b.force ? "force_blocked" : "error", error: a.error };
    case "download_started":
      return { ...b, state: "downloading", progress: 0, error: "" };
    case "download_message":
      return onDownloadMessage(b, a.message);
    case "download_failed":
      return { ...b, state: "error", error: a.error };
    case "dismiss":
      return isForced(b) ? b : { ...b, dismissed: true };
  }
}

export type BannerButton = "updateLater" | "updateNow" | "restartToUpdate" | "retry";

export type BannerView =
  | { kind: "none" }
  | {
      kind: "dialog";
      message: string;
      versions: string;
      downloadUrl: string | null;
      checking: boolean;
      error: string;
    }
  | {
      kind: "banner";
      tone: "amber" | "green" | "sage";
      icon: "warning" | "check" | "download";
      title: TextKey;
      versions: string;
      buttons: BannerButton[];
      closable: boolean;
      progress: number | null;
      error: string;
      blocked: string;
      notes: string;
    };

function dialogView(b: Banner, force: ForceUpdateRequired): BannerView {
  return {
    kind: "dialog",
    message: force.message,
    versions: `v${force.minRequiredVersion} · v${force.latestVersion}`,
    downloadUrl: acceptDownloadUrl(force.downloadUrl),
    checking: b.state === "checking",
    error: b.state === "force_blocked" ? b.error : "",
  };
}

function bannerTitle(b: Banner, forced: boolean): TextKey {
  if (b.state === "downloaded") return "updateReady";
  if (b.state === "downloading") return "downloading";
  return forced ? "updateRequired" : "updateAvailable";
}

// The reason the program gave why it cannot install the update itself.
const installBlocked = (b: Banner) => (b.state === "available" ? (b.info?.installBlocked ?? "") : "");

function bannerButtons(b: Banner, forced: boolean): BannerButton[] {
  if (b.state === "available") {
    const now: BannerButton[] = installBlocked(b) ? [] : ["updateNow"];
    return forced ? now : ["updateLater", ...now];
  }
  if (b.state === "downloaded") return ["restartToUpdate"];
  if (b.state === "error") return ["retry"];
  return [];
}

export function bannerView(b: Banner): BannerView {
  if (b.force && (b.state === "force_blocked" || b.state === "checking")) return dialogView(b, b.force);
  if (b.state === "idle" || b.state === "checking" || b.state === "force_blocked") return { kind: "none" };
  const forced = isForced(b);
  if (b.dismissed && !forced) return { kind: "none" };
  const downloaded = b.state === "downloaded";
  return {
    kind: "banner",
    tone: forced ? "amber" : downloaded ? "green" : "sage",
    icon: forced ? "warning" : downloaded ? "check" : "download",
    title: bannerTitle(b, forced),
    versions: b.info ? `v${b.info.currentVersion} → v${b.info.version}` : "",
    buttons: bannerButtons(b, forced),
    closable: !forced && b.state !== "downloading",
    progress: b.state === "downloading" ? b.progress : null,
    error: b.state === "error" ? b.error : "",
    blocked: installBlocked(b),
    notes: b.state === "available" ? (b.info?.notes ?? "") : "",
  };
}
