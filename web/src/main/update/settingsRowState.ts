// The manual update check in the settings page, as a pure reducer. An empty
// answer flashes for a moment (the component sends "settle" 3 s later); a
// failure stays, with what failed and why, until the next check.
import type { DownloadEvent, UpdateInfo } from "../../native/types";
import { progressPercent } from "./bannerState";

export type RowStateName = "idle" | "checking" | "available" | "downloading" | "downloaded" | "up_to_date" | "error";

export interface Row {
  state: RowStateName;
  info: UpdateInfo | null;
  progress: number;
  // What failed ("check" or "download") and the program's reason.
  failure: { what: "check" | "download"; error: string } | null;
}

export const initialRow: Row = { state: "idle", info: null, progress: 0, failure: null };
export const ROW_FLASH_MS = 3000;

export type RowAction =
  | { type: "check_started" }
  | { type: "check_answered"; info: UpdateInfo | null }
  | { type: "failed"; what: "check" | "download"; error: string }
  | { type: "download_started" }
  | { type: "download_message"; message: DownloadEvent }
  | { type: "settle" };

export function rowReducer(r: Row, a: RowAction): Row {
  switch (a.type) {
    case "check_started":
      return { ...r, state: "checking", failure: null };
    case "check_answered":
      return a.info ? { ...r, state: "available", info: a.info } : { ...r, state: "up_to_date" };
    case "failed":
      return { ...r, state: "error", failure: { what: a.what, error: a.error } };
    case "download_started":
      return { ...r, state: "downloading", progress: 0, failure: null };
    case "download_message":
      if (r.state !== "downloading") return r;
      if (a.message.event === "Progress") return { ...r, progress: progressPercent(r.progress, a.message.data ?? {}) };
      if (a.message.event === "Finished") return { ...r, state: "downloaded", progress: 100 };
      return r;
    case "settle":
      return r.state === "up_to_date" ? { ...r, state: "idle" } : r;
  }
}
