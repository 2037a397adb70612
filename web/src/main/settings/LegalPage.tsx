// Legal: the website's terms and privacy pages, contact and support mail,
// and deleting the account.
import { t } from "../../i18n";
import { openExternal } from "../../lib/links";
import type { Settings } from "../../native/types";
import type { UiLanguage } from "../../i18n";
import { LEGAL_SUBTITLE, legalEntries, legalLanguage, type LegalAddresses } from "./legalLinks";

declare const __QV_WEBSITE_URL__: string;
declare const __QV_CONTACT_EMAIL__: string;
declare const __QV_SUPPORT_EMAIL__: string;

const buildAddresses = (): LegalAddresses => ({
  website: __QV_WEBSITE_URL__,
  contactEmail: __QV_CONTACT_EMAIL__,
  supportEmail: __QV_SUPPORT_EMAIL__,
});

export function LegalPage({ settings, lang, addresses = buildAddresses() }: { settings: Settings; lang: UiLanguage; addresses?: LegalAddresses }) {
  const pageLang = legalLanguage(settings.language);
  return (
    <section className="legal-page">
      <h2 className="settings-page-title">{t("legal", lang)}</h2>
      <p className="settings-row-desc">{LEGAL_SUBTITLE[pageLang]}</p>
      <ul className="legal-entries">
        {legalEntries(pageLang, addresses).map((e) => (
          <li key={e.key}>
            <button type="button" className="legal-entry mu-panel-soft" data-danger={e.danger ? "1" : "0"}
              data-url={e.url} onClick={() => void openExternal(e.url)}>
              <span>{t(e.key, lang)}</span>
              <span aria-hidden="true">↗</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
