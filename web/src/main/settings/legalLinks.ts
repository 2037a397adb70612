// The legal page's entries. The website's pages come in a Chinese and an
// English version; the recognition language picks one (any Chinese variant
// counts as Chinese).
import type { TextKey } from "../../i18n";

export type LegalLanguage = "zh" | "en";

export const legalLanguage = (language: unknown): LegalLanguage =>
  typeof language === "string" && language.toLowerCase().startsWith("zh") ? "zh" : "en";

export const LEGAL_SUBTITLE: Record<LegalLanguage, string> = {
  en: "View Quillvox legal terms and policies",
  zh: "查看 Quillvox 的法律条款和政策",
};

export interface LegalEntry {
  key: TextKey;
  url: string;
  danger?: boolean;
}

export interface LegalAddresses {
  website: string;
  contactEmail: string;
  supportEmail: string;
}

export function legalEntries(lang: LegalLanguage, a: LegalAddresses): LegalEntry[] {
  const site = a.website.replace(/\/+$/, "") + "/" + lang;
  return [
    { key: "termsOfService", url: site + "/terms" },
    { key: "privacyPolicy", url: site + "/privacy" },
    { key: "contactUs", url: "mailto:" + a.contactEmail },
    { key: "support", url: "mailto:" + a.supportEmail },
    { key: "deleteAccount", url: site + "/dashboard/delete-account", danger: true },
  ];
}
