// The settings view: a sidebar of pages that edit the user's settings. Each
// control writes through the store's serial settings queue; the view only
// shows what the store holds, so a failed write shows the old value again.
import { useEffect, useMemo, useState } from "react";
import { t, type TextKey } from "../../i18n";
import { uiLanguageOf, type AppStore } from "../../store/appStore";
import { useSelected } from "../../store/observable";
import { AccountSection } from "../account/AccountSection";
import { useMainWindow } from "../context";
import { usePlatformOs } from "../usePlatformOs";
import { GlossarySection } from "../glossary/GlossarySection";
import { HistorySection } from "../history/HistorySection";
import { GeneralPage } from "./GeneralPage";
import { LegalPage } from "./LegalPage";
import type { PageProps } from "./pageProps";
import { createSettingWriters } from "./settingWriters";
import { TextOutputPage } from "./TextOutputPage";
import { VoiceInputPage } from "./VoiceInputPage";
import "./settings.css";

export type SettingsPageId = "general" | "voiceinput" | "textoutput" | "glossary" | "account" | "history" | "legal";

// In sidebar order; a divider follows the third.
export const SETTINGS_PAGES: ReadonlyArray<{ id: SettingsPageId; label: TextKey; icon: string }> = [
  { id: "general", label: "general", icon: "⚙" },
  { id: "voiceinput", label: "voiceInput", icon: "🎙" },
  { id: "textoutput", label: "textOutput", icon: "✎" },
  { id: "glossary", label: "myGlossary", icon: "📖" },
  { id: "account", label: "account", icon: "👤" },
  { id: "history", label: "history", icon: "🕘" },
  { id: "legal", label: "legal", icon: "⚖" },
];
const DIVIDER_AFTER = 2;

// The microphones can change while the window is away: read them again on
// opening, whenever the window gets the focus and when the page shows again.
function useMicConfigRefresh(store: AppStore) {
  useEffect(() => {
    const load = () => void store.actions.loadMicConfig();
    const onVisible = () => {
      if (document.visibilityState === "visible") load();
    };
    load();
    window.addEventListener("focus", load);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", load);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [store]);
}

function Page({ id, props }: { id: SettingsPageId; props: PageProps }) {
  switch (id) {
    case "general": return <GeneralPage {...props} />;
    case "voiceinput": return <VoiceInputPage {...props} />;
    case "textoutput": return <TextOutputPage {...props} />;
    case "glossary": return <GlossarySection />;
    case "account": return <AccountSection />;
    case "history": return <HistorySection />;
    case "legal": return <LegalPage settings={props.settings} lang={props.lang} />;
  }
}

export function SettingsView({ onClose }: { onClose(): void }) {
  const { store } = useMainWindow();
  const settings = useSelected(store, (s) => s.settings);
  const lang = useSelected(store, uiLanguageOf);
  const [page, setPage] = useState<SettingsPageId>("general");
  const writers = useMemo(() => createSettingWriters((p) => store.actions.updateSettings(p)), [store]);
  const os = usePlatformOs();
  useMicConfigRefresh(store);
  if (!settings) return null;
  return (
    <div className="settings-view" data-page={page}>
      <header className="settings-header">
        <button type="button" className="btn-ghost settings-back" aria-label="Back" onClick={onClose}>←</button>
        <h2 className="settings-title">{t("settings", lang)}</h2>
        <span className="mu-pill settings-badge">Quillvox</span>
      </header>
      <div className="settings-body">
        <nav className="settings-sidebar" aria-label={t("settings", lang)}>
          {SETTINGS_PAGES.map((p, i) => (
            <div key={p.id} className="settings-nav-slot">
              <button type="button" className="settings-nav-item" data-page={p.id}
                aria-current={p.id === page ? "page" : undefined} onClick={() => setPage(p.id)}>
                <span aria-hidden="true" className="settings-nav-icon">{p.icon}</span>
                <span className="settings-nav-label">{t(p.label, lang)}</span>
              </button>
              {i === DIVIDER_AFTER && <hr className="subtle-divider settings-nav-divider" />}
            </div>
          ))}
        </nav>
        <div className="settings-content">
          <Page id={page} props={{ settings, lang, store, writers, os }} />
        </div>
      </div>
    </div>
  );
}
