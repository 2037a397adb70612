// The update prompts above every screen of the main window: a banner for an
// available, downloading or installed update, and a dialog that cannot be
// closed while the running version is no longer supported.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { t, type UiLanguage } from "../../i18n";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../native/api";
import { Channel, listen, type Unlisten } from "../../native/bridge";
import { errorText, reportError } from "../../native/report";
import type { DownloadEvent } from "../../native/types";
import { openExternal } from "../../lib/links";
import {
  bannerReducer,
  bannerView,
  initialBanner,
  readForceUpdate,
  readUpdateInfo,
  type BannerAction,
  type BannerButton,
  type BannerView,
} from "./bannerState";
import "./update.css";

type Dispatch = (a: BannerAction) => void;

function useUpdateEvents(dispatch: Dispatch) {
  useEffect(() => {
    const pending: Array<Promise<Unlisten>> = [
      listen("force_update_required", (p) => {
        const payload = readForceUpdate(p);
        if (payload) dispatch({ type: "force_update_required", payload });
      }),
      listen("update_available", (p) => {
        const info = readUpdateInfo(p);
        if (info) dispatch({ type: "update_available", info });
      }),
      listen("update_ready_to_restart", () => dispatch({ type: "update_ready_to_restart" })),
      listen("update_installed", () => dispatch({ type: "update_installed" })),
    ];
    return () => {
      for (const u of pending) u.then((f) => f());
    };
  }, [dispatch]);
}

function useUpdateActions(dispatch: Dispatch) {
  // Only the latest download's channel moves the banner.
  const currentChannel = useRef(0);
  const check = useCallback(async () => {
    dispatch({ type: "check_started" });
    try {
      const info = await checkForUpdate();
      dispatch({ type: "check_answered", info: readUpdateInfo(info) });
    } catch (e) {
      dispatch({ type: "check_failed", error: errorText(e) });
    }
  }, [dispatch]);
  const download = useCallback(async () => {
    dispatch({ type: "download_started" });
    const channel = new Channel<DownloadEvent>();
    currentChannel.current = channel.id;
    channel.onmessage = (message) => {
      if (message?.event === "Started") console.info("[Update] Download started");
      if (currentChannel.current === channel.id) dispatch({ type: "download_message", message });
    };
    try {
      await downloadAndInstallUpdate(channel);
    } catch (e) {
      if (currentChannel.current === channel.id) dispatch({ type: "download_failed", error: errorText(e) });
    }
  }, [dispatch]);
  const restart = useCallback(() => {
    restartApp().catch((e) => reportError("restart_app failed:", e));
  }, []);
  return { check, download, restart };
}

const ICONS: Record<string, string> = { warning: "⚠", check: "✓", download: "↓" };

function ForceDialog({ view, lang, onCheck }: { view: Extract<BannerView, { kind: "dialog" }>; lang: UiLanguage; onCheck: () => void }) {
  const url = view.downloadUrl;
  return (
    <div className="update-force-backdrop" role="presentation">
      <div className="update-force-dialog" role="alertdialog" aria-modal="true" aria-labelledby="update-force-title">
        <div className="update-force-icon" aria-hidden="true">{ICONS.warning}</div>
        <h2 id="update-force-title">{t("updateRequired", lang)}</h2>
        {view.message && <p className="update-force-message">{view.message}</p>}
        <p className="update-force-versions">{view.versions}</p>
        {view.error && <p className="update-error">{view.error}</p>}
        <div className="update-force-actions">
          <button type="button" className="btn-primary" disabled={view.checking} onClick={onCheck}>
            {t(view.checking ? "checking" : "updateNow", lang)}
          </button>
          {url && (
            <button type="button" className="btn-ghost" onClick={() => void openExternal(url)}>
              {t("updateDownloadPage", lang)}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function TopBanner({ view, lang, act }: { view: Extract<BannerView, { kind: "banner" }>; lang: UiLanguage; act: (b: BannerButton | "close") => void }) {
  return (
    <div className={`update-banner update-${view.tone}`} role="status" data-tone={view.tone}>
      <div className="update-row">
        <span className="update-icon" aria-hidden="true">{ICONS[view.icon]}</span>
        <span className="update-title">{t(view.title, lang)}</span>
        {view.versions && <span className="update-versions">{view.versions}</span>}
        <span className="update-spacer" />
        {view.buttons.map((b) => (
          <button key={b} type="button" className={b === "updateLater" ? "btn-ghost" : "btn-primary"} onClick={() => act(b)}>
            {t(b, lang)}
          </button>
        ))}
        {view.closable && (
          <button type="button" className="update-close" aria-label="close" onClick={() => act("close")}>
            ×
          </button>
        )}
      </div>
      {view.progress !== null && (
        <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={view.progress}>
          <div className="update-progress-fill" style={{ width: `${view.progress}%` }} />
        </div>
      )}
      {view.error && <p className="update-error">{view.error}</p>}
      {view.blocked && <p className="update-blocked">{view.blocked}</p>}
      {view.notes && <p className="update-notes">{view.notes}</p>}
    </div>
  );
}

export function UpdateBanner({ lang }: { lang: UiLanguage }) {
  const [state, dispatch] = useReducer(bannerReducer, initialBanner);
  useUpdateEvents(dispatch);
  const { check, download, restart } = useUpdateActions(dispatch);
  const view = bannerView(state);
  const act = (b: BannerButton | "close") => {
    if (b === "updateNow") void download();
    else if (b === "restartToUpdate") restart();
    else if (b === "retry") void check();
    else dispatch({ type: "dismiss" });
  };
  if (view.kind === "dialog") return <ForceDialog view={view} lang={lang} onCheck={() => void check()} />;
  if (view.kind === "banner") return <TopBanner view={view} lang={lang} act={act} />;
  return null;
}
