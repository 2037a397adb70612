// The header of the signed-in screens: the product and its slogan, and the
// gear that opens and closes the settings.
import { useText } from "./useAuth";

export function Header({ settingsOpen, onToggleSettings }: { settingsOpen: boolean; onToggleSettings(): void }) {
  const t = useText();
  return (
    <header className="app-header">
      <img className="app-header-logo" src="/app-logo.png" alt="" />
      <div className="app-header-title">
        <span className="app-header-name">Quillvox</span>
        <span className="app-header-slogan">{t("welcomeSubtitle")}</span>
      </div>
      <button
        type="button"
        className={"gear-button" + (settingsOpen ? " open" : "")}
        aria-label="Settings"
        aria-pressed={settingsOpen}
        onClick={onToggleSettings}
      >
        <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
          <circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" strokeWidth="2" />
          <path
            fill="none"
            stroke="currentColor"
            strokeWidth="2"
            strokeLinecap="round"
            d="M12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1"
          />
        </svg>
      </button>
    </header>
  );
}
