// General: look, interface language, start-up, sounds and updates.
import { t, type UiLanguage } from "../../i18n";
import { UpdateSettingsRow } from "../update/UpdateSettingsRow";
import "../update/update.css";
import { Group, Select, SettingRow, Slider, Switch } from "./controls";
import type { PageProps } from "./pageProps";
import { flag, shownTheme, VOLUME, volumeFromSlider, volumeSlider } from "./settingValues";
import { writeTheme } from "./settingWriters";

export function GeneralPage({ settings, lang, store, writers }: PageProps) {
  const theme = shownTheme(settings);
  const setTheme = (next: "light" | "dark") =>
    void writeTheme((p) => store.actions.updateSettings(p), next, document.documentElement);
  const setLanguage = (next: UiLanguage) => {
    void writers.updateSetting("ui_language", next);
    store.actions.setUILanguage(next);
  };
  const sounds = flag(settings.play_sounds, true);
  return (
    <>
      <Group title={t("appearanceGroup", lang)}>
        <SettingRow icon="◐" title={t("theme", lang)} desc={t("themeDesc", lang)}>
          <div className="capsule-toggle" role="group" aria-label={t("theme", lang)}>
            {(["light", "dark"] as const).map((v) => (
              <button key={v} type="button" className="capsule-toggle-btn" aria-pressed={theme === v} onClick={() => setTheme(v)}>
                {t(v === "light" ? "lightTheme" : "darkTheme", lang)}
              </button>
            ))}
          </div>
        </SettingRow>
        <SettingRow icon="文" title={t("uiLanguage", lang)} desc={t("uiLanguageDesc", lang)}>
          <Select label={t("uiLanguage", lang)} value={lang}
            options={[["en", t("english", lang)], ["zh", t("chinese", lang)]] as const} onChange={setLanguage} />
        </SettingRow>
      </Group>
      <Group title={t("systemGroup", lang)}>
        <SettingRow icon="⏏" title={t("launchAtLogin", lang)} desc={t("launchAtLoginDesc", lang)}>
          <Switch checked={flag(settings.launch_at_login, false)} label={t("launchAtLogin", lang)}
            onChange={(v) => void writers.updateSetting("launch_at_login", v)} />
        </SettingRow>
        <SettingRow icon="♪" title={t("soundEffects", lang)} desc={t("soundEffectsDesc", lang)}>
          <Switch checked={sounds} label={t("soundEffects", lang)} onChange={(v) => void writers.updateSetting("play_sounds", v)} />
        </SettingRow>
        {sounds && (
          <SettingRow icon="🔊" title={t("soundVolume", lang)} desc={t("soundVolumeDesc", lang)}>
            <Slider label={t("soundVolume", lang)} value={volumeSlider(settings)} min={VOLUME.min} max={VOLUME.max}
              step={VOLUME.step} format={(v) => `${v}%`}
              onChange={(v) => writers.updateDebouncedSetting("sound_volume", volumeFromSlider(v))} />
          </SettingRow>
        )}
      </Group>
      <Group title={t("updateGroup", lang)}>
        <SettingRow icon="↻" title={t("autoCheckUpdate", lang)} desc={t("autoCheckUpdateDesc", lang)}>
          <Switch checked={flag(settings.auto_check_update, true)} label={t("autoCheckUpdate", lang)}
            onChange={(v) => void writers.updateSetting("auto_check_update", v)} />
        </SettingRow>
        <UpdateSettingsRow lang={lang} />
      </Group>
    </>
  );
}
