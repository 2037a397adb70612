// The cards of the home view: the correction-learning notice, the phone app,
// the missing accessibility permission and the missing microphone.
import { useState } from "react";
import { openExternal } from "../../lib/links";
import type { Notice } from "../../store/appStore";
import { WEBSITE_URL } from "../mainWindow";
import { Icon, Spinner } from "../icons";
import { useText } from "../useAuth";

export const NOTICE_SEEN_KEY = "qvCorrectionNoticeSeen";

function noticeSeen(): boolean {
  try {
    return localStorage.getItem(NOTICE_SEEN_KEY) !== null;
  } catch {
    return false;
  }
}

export function NoticeToast({ notice, onClose }: { notice: Notice; onClose(): void }) {
  return (
    <div className={"notice-toast glass-elevated kind-" + notice.kind} role="status">
      <Icon name={notice.kind === "warning" ? "warning" : notice.kind === "success" ? "check" : "info"} />
      <span className="notice-text">{notice.message}</span>
      <button type="button" className="icon-button" aria-label="Dismiss notice" onClick={onClose}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}

export function CorrectionNotice() {
  const t = useText();
  const [shown, setShown] = useState(() => !noticeSeen());
  if (!shown) return null;
  const dismiss = () => {
    try {
      localStorage.setItem(NOTICE_SEEN_KEY, "1");
    } catch {
      // still dismissed for this page load
    }
    setShown(false);
  };
  return (
    <div className="home-card correction-notice mu-panel-soft">
      <div>
        <h3>{t("correctionCollectionNoticeTitle")}</h3>
        <p>{t("correctionCollectionNoticeBody")}</p>
      </div>
      <button type="button" className="btn-primary" onClick={dismiss}>
        {t("gotIt")}
      </button>
    </div>
  );
}

export function PhoneAppCard() {
  const t = useText();
  const [open, setOpen] = useState(false);
  const download = (os: string) => void openExternal(`${WEBSITE_URL.replace(/\/+$/, "")}/download/${os}`);
  return (
    <div className="home-card phone-card mu-panel-soft">
      <div className="phone-card-row">
        <Icon name="phone" />
        <p>{t("mobileAppHint")}</p>
        <button type="button" className="icon-button" aria-label={t("mobileAppDownloadTitle")} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
          <Icon name="info" />
        </button>
      </div>
      {open && (
        <div className="phone-panel">
          <div className="phone-panel-head">
            <h3>{t("mobileAppDownloadTitle")}</h3>
            <button type="button" className="icon-button" aria-label={t("dismiss")} onClick={() => setOpen(false)}>
              <Icon name="close" size={14} />
            </button>
          </div>
          <p>{t("mobileAppDownloadDesc")}</p>
          <div className="phone-panel-buttons">
            <button type="button" className="btn-primary" onClick={() => download("ios")}>
              {t("mobileAppIOS")}
            </button>
            <button type="button" className="btn-primary" onClick={() => download("android")}>
              {t("mobileAppAndroid")}
            </button>
          </div>
          <ol>
            <li>{t("mobileAppStep1")}</li>
            <li>{t("mobileAppStep2")}</li>
            <li>{t("mobileAppStep3")}</li>
          </ol>
        </div>
      )}
    </div>
  );
}

export function AccessibilityCard({ onGrant }: { onGrant(): void }) {
  const t = useText();
  return (
    <div className="home-card accessibility-card mu-panel-soft" data-card="accessibility">
      <Icon name="shield" />
      <div>
        <h3>{t("accessibilityRequired")}</h3>
        <p>{t("accessibilityDescription")}</p>
      </div>
      <button type="button" className="btn-secondary" onClick={onGrant}>
        {t("grantPermission")}
      </button>
    </div>
  );
}

export function MicrophoneCard(p: { busy: boolean; troubleshooting: boolean; onRetry(): void; onToggle(): void }) {
  const t = useText();
  return (
    <div className="home-card mic-card mu-panel-soft" data-card="microphone">
      <div className="mic-card-row">
        <Icon name="mic" />
        <div>
          <h3>{t("micError")}</h3>
          <p>{t("micErrorDesc")}</p>
        </div>
        <button type="button" className="btn-secondary" disabled={p.busy} onClick={p.onRetry}>
          {p.busy && <Spinner size={12} />} {t("micRetryCheck")}
        </button>
      </div>
      <button type="button" className="link-button" aria-expanded={p.troubleshooting} onClick={p.onToggle}>
        {t("micTroubleshootTitle")}
      </button>
      {p.troubleshooting && (
        <ol className="mic-steps">
          <li>{t("micTroubleshootStep1")}</li>
          <li>{t("micTroubleshootStep2")}</li>
          <li>{t("micTroubleshootStep3")}</li>
          <li>{t("micTroubleshootStep4")}</li>
        </ol>
      )}
    </div>
  );
}
