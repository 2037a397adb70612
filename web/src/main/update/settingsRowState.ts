// The manual update check in the settings page, as a pure reducer. Unlike the
// banner it shows no error text: a failure or an empty answer only flashes
// for a moment (the component sends "settle" 3 s later).
import type { DownloadEvent, UpdateInfo } from "../../native/types";
import { progressPercent } from "./bannerState";

export type RowStateName = "idle" | "checking" | "available" | "downloading" | "downloaded" | "up_to_date" | "error";

export interface Row {
  state: RowStateName;
  info: UpdateInfo | null;
  progress: number;
}

export const initialRow: Row = { state: "idle", info: null, progress: 0 };
export const ROW_FLASH_MS = 3000;

export type RowAction =
  | { type: "check_started" }
  | { type: "check_answered"; info: UpdateInfo | null }
  | { type: "failed" }
  | { type: "download_started" }
  | { type: "download_message"; message: DownloadEvent }
  | { type: "settle" };

export function rowReducer(r: Row, a: RowAction): Row {
  switch (a.type) {
    case "check_started":
      return { ...r, state: "checking" };
    case "check_answered":
      return a.info ? { ...r, state: "available", info: a.info } : { ...r, state: "up_to_date" };
    case "failed":
      return { ...r, state: "error" };
    case "download_started":
      return { ...r, state: "downloading", progress: 0 };
    case "download_message":
      if (r.state !== "downloading") return r;
      if (a.message.event === "Progress") return { ...r, progress: progressPercent(r.progress, a.message.data ?? {}) };
      if (a.message.event === "Finished") return { ...r, state: "downloaded", progress: 100 };
      return r;
    case "settle":
      return r.state === "up_to_date" || r.state === "error" ? { ...r, state: "idle" } : r;
  }
}
