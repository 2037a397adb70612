// What every settings page gets from the view.
import type { UiLanguage } from "../../i18n";
import type { Settings } from "../../native/types";
import type { AppStore } from "../../store/appStore";
import type { SettingWriters } from "./settingWriters";

export interface PageProps {
  settings: Settings;
  lang: UiLanguage;
  store: AppStore;
  writers: SettingWriters;
  // The program's operating system ("linux", "macos"), null while unknown.
  os: string | null;
}
