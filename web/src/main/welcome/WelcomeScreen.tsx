// The screen while no one is signed in: sign-in through the browser with one
// of three providers, and the terms and privacy links.
import { openExternal } from "../../lib/links";
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { WEBSITE_URL } from "../mainWindow";
import { legalLanguage } from "../settings/legalLinks";
import { useText } from "../useAuth";
import type { Provider } from "../../auth/authSession";

const PROVIDERS: ReadonlyArray<[Provider, string]> = [
  ["google", "continueWithGoogle"],
  ["apple", "continueWithApple"],
  ["email", "continueWithEmail"],
];

export function WelcomeScreen() {
  const { store, auth } = useMainWindow();
  const t = useText();
  // The website's pages follow the recognition language, as the legal page does.
  const lang = useSelected(store, (s) => legalLanguage(s.settings?.language));
  const page = (path: string) => void openExternal(`${WEBSITE_URL.replace(/\/+$/, "")}/${lang}${path}`);
  return (
    <div className="welcome">
      <div className="welcome-top">
        <img className="welcome-logo" src="/app-logo.png" alt="" />
        <h1>Quillvox</h1>
        <p className="welcome-subtitle">{t("welcomeSubtitle")}</p>
      </div>
      <div className="welcome-card glass-elevated">
        <p className="welcome-description">{t("welcomeDescription")}</p>
        {PROVIDERS.map(([provider, key]) => (
          <button
            key={provider}
            type="button"
            className={"welcome-button " + (provider === "email" ? "btn-ghost" : "btn-primary")}
            data-provider={provider}
            onClick={() => void auth.startBrowserSignIn(provider, store.get().settings?.ui_language)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <p className="welcome-terms">
        {t("authTermsPrefix")}
        <button type="button" className="link-button" onClick={() => page("/terms")}>
          {t("authTermsLink")}
        </button>
        {t("authTermsAnd")}
        <button type="button" className="link-button" onClick={() => page("/privacy")}>
          {t("authPrivacyLink")}
        </button>
      </p>
    </div>
  );
}
