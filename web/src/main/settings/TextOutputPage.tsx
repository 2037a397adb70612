// Text output: how recognised text reaches the application in front, and
// the text tools around it.
import { t } from "../../i18n";
import { useSelected } from "../../store/observable";
import { Group, RadioList, Select, SettingRow, Switch } from "./controls";
import type { PageProps } from "./pageProps";
import { flag, INJECTION_METHODS, shownInjectionMethod, shownTargetLanguage, TARGET_LANGUAGES } from "./settingValues";

function AccessibilityWarning({ store, lang }: Pick<PageProps, "store" | "lang">) {
  const missing = useSelected(store, (s) => s.accessibilityPermissionChecked && !s.hasAccessibilityPermission);
  if (!missing) return null;
  return (
    <div className="settings-warning-card" role="alert">
      <div className="settings-row-title">{t("accessibilityRequired", lang)}</div>
      <div className="settings-row-desc">{t("accessibilityDescription", lang)}</div>
      <button type="button" className="btn-secondary" onClick={() => void store.actions.requestAccessibilityPermission()}>
        {t("grantPermission", lang)}
      </button>
    </div>
  );
}

export function TextOutputPage({ settings, lang, store, writers }: PageProps) {
  const write = writers.updateSetting;
  return (
    <>
      <AccessibilityWarning store={store} lang={lang} />
      <Group title={t("outputMethodGroup", lang)}>
        <SettingRow icon="⇥" title={t("injectionMethod", lang)}
          below={<RadioList name={t("injectionMethod", lang)} value={shownInjectionMethod(settings)}
            options={INJECTION_METHODS.map(([value, key]) => ({ value, title: t(key, lang), desc: t(key + "Desc", lang) }))}
            onChange={(v) => void write("injection_method", v)} />} />
        <SettingRow icon="↵" title={t("autoInject", lang)} desc={t("autoInjectDesc", lang)}>
          <Switch checked={flag(settings.auto_inject, true)} label={t("autoInject", lang)}
            onChange={(v) => void write("auto_inject", v)} />
        </SettingRow>
      </Group>
      <Group title={t("textToolsGroup", lang)}>
        <SettingRow icon="👁" title={t("captureInputContext", lang)} desc={t("captureInputContextDesc", lang)}>
          <Switch checked={flag(settings.capture_input_context, true)} label={t("captureInputContext", lang)}
            onChange={(v) => void write("capture_input_context", v)} />
        </SettingRow>
        <SettingRow icon="✎" title={t("correctionCollection", lang)} desc={t("correctionCollectionDesc", lang)}>
          <Switch checked={flag(settings.enable_correction_collection, true)} label={t("correctionCollection", lang)}
            onChange={(v) => void write("enable_correction_collection", v)} />
        </SettingRow>
        <SettingRow icon="⇄" title={t("translateTargetLanguage", lang)} desc={t("translateTargetLanguageDesc", lang)}>
          <Select label={t("translateTargetLanguage", lang)} value={shownTargetLanguage(settings)} options={TARGET_LANGUAGES}
            onChange={(v) => void write("translate_target_language", v)} />
        </SettingRow>
      </Group>
    </>
  );
}
