// The "Check for Updates" row of the settings page: the running version and
// a manual check, download and restart. Independent of the banner.
import { useEffect, useReducer, useState } from "react";
import { fillText, t, type UiLanguage } from "../../i18n";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../native/api";
import { appVersion, Channel } from "../../native/bridge";
import { errorText, reportError } from "../../native/report";
import type { DownloadEvent } from "../../native/types";
import { readUpdateInfo } from "./bannerState";
import { initialRow, ROW_FLASH_MS, rowReducer, type Row, type RowAction } from "./settingsRowState";

type Dispatch = (a: RowAction) => void;

async function check(dispatch: Dispatch) {
  dispatch({ type: "check_started" });
  try {
    dispatch({ type: "check_answered", info: readUpdateInfo(await checkForUpdate()) });
  } catch (e) {
    reportError("[Update] check failed:", e);
    dispatch({ type: "failed", what: "check", error: errorText(e) });
  }
}

async function download(dispatch: Dispatch) {
  dispatch({ type: "download_started" });
  const channel = new Channel<DownloadEvent>();
  channel.onmessage = (message) => dispatch({ type: "download_message", message });
  try {
    await downloadAndInstallUpdate(channel);
  } catch (e) {
    reportError("[Update] install failed:", e);
    dispatch({ type: "failed", what: "download", error: errorText(e) });
  }
}

function Controls({ row, lang, dispatch }: { row: Row; lang: UiLanguage; dispatch: Dispatch }) {
  switch (row.state) {
    case "up_to_date":
      return <span className="update-row-status">{t("upToDate", lang)}</span>;
    case "available":
      return (
        <>
          <span className="update-row-status">v{row.info?.version}</span>
          {row.info?.installBlocked ? (
            <span className="update-row-blocked">{row.info.installBlocked}</span>
          ) : (
            <button type="button" className="btn-primary" onClick={() => void download(dispatch)}>
              {t("updateNow", lang)}
            </button>
          )}
        </>
      );
    case "error":
      return (
        <>
          {row.failure && (
            <span className="update-row-error" role="alert">
              {fillText(t(row.failure.what === "check" ? "updateCheckFailed" : "updateInstallFailed", lang), "{reason}", row.failure.error)}
            </span>
          )}
          <button type="button" className="btn-ghost" onClick={() => void check(dispatch)}>{t("retry", lang)}</button>
        </>
      );
    case "downloading":
      return (
        <>
          <div className="update-progress update-row-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={row.progress}>
            <div className="update-progress-fill" style={{ width: `${row.progress}%` }} />
          </div>
          <span className="update-row-status">{row.progress}%</span>
        </>
      );
    case "downloaded":
      return (
        <button type="button" className="btn-primary" onClick={() => void restartApp().catch(() => {})}>
          {t("restartToUpdate", lang)}
        </button>
      );
    default:
      return (
        <button type="button" className="btn-ghost" disabled={row.state === "checking"} onClick={() => void check(dispatch)}>
          {t(row.state === "checking" ? "checking" : "checkForUpdates", lang)}
        </button>
      );
  }
}

export function UpdateSettingsRow({ lang }: { lang: UiLanguage }) {
  const [row, dispatch] = useReducer(rowReducer, initialRow);
  const [version, setVersion] = useState("");
  useEffect(() => {
    appVersion().then(setVersion, () => {});
  }, []);
  useEffect(() => {
    if (row.state !== "up_to_date") return;
    const timer = setTimeout(() => dispatch({ type: "settle" }), ROW_FLASH_MS);
    return () => clearTimeout(timer);
  }, [row.state]);
  return (
    <div className="update-settings-row" data-state={row.state}>
      <div className="update-settings-label">
        <div>{t("checkForUpdates", lang)}</div>
        <div className="update-settings-desc">{version ? `${t("currentVersion", lang)}: v${version}` : ""}</div>
      </div>
      <div className="update-settings-controls">
        <Controls row={row} lang={lang} dispatch={dispatch} />
      </div>
    </div>
  );
}
