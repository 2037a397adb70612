// The recording trigger: keyboard shortcut, mouse button and touchpad
// gesture. Every change writes the whole trigger and `hotkey` together.
import { t, type UiLanguage } from "../../i18n";
import type { Settings, TouchpadAccess } from "../../native/types";
import { Select } from "./controls";
import { HotkeyRecorder } from "./HotkeyRecorder";
import { currentTrigger, MOUSE_CHOICES, TOUCHPAD_CHOICES, triggerUpdate, type TriggerEdit } from "./triggerChoice";

function Card(props: { icon: string; title: string; desc: string; children: React.ReactNode; hint?: string; name: string }) {
  return (
    <div className="trigger-card mu-panel" data-trigger={props.name}>
      <div className="trigger-card-head">
        <span className="settings-row-icon" aria-hidden="true">{props.icon}</span>
        <div className="settings-row-text">
          <div className="settings-row-title">{props.title}</div>
          <div className="settings-row-desc">{props.desc}</div>
        </div>
      </div>
      <div className="trigger-card-controls">{props.children}</div>
      {props.hint && <div className="trigger-hint">{props.hint}</div>}
    </div>
  );
}

export function TriggerPicker(props: {
  settings: Settings;
  // The settings as they are now (a change builds on the latest record, not
  // on the one this picker was drawn from).
  latest(): Settings;
  lang: UiLanguage;
  showTouchpad: boolean;
  // The program's answer whether it can open a touchpad; null while unknown.
  touchpadAccess: TouchpadAccess | null;
  isMac: boolean;
  write(partial: Partial<Settings>): Promise<boolean>;
}) {
  const { settings, lang } = props;
  const now = currentTrigger(settings);
  const edit = (e: TriggerEdit) => void props.write(triggerUpdate(props.latest(), e));
  const choices = <V extends string>(list: ReadonlyArray<readonly [V, string]>) =>
    list.map(([v, key]) => [v, t(key, lang)] as const);
  return (
    <div className="trigger-picker">
      <Card name="keyboard" icon="⌨" title={t("triggerDeviceKeyboard", lang)} desc={t("triggerDeviceKeyboardDesc", lang)}>
        <Select label={t("triggerDeviceKeyboard", lang)} value={now.keyboard.mode}
          options={[["hotkey", t("triggerKeyboardHotkey", lang)], ["disabled", t("triggerDisabled", lang)]] as const}
          onChange={(keyboardMode) => edit({ keyboardMode })} />
        <HotkeyRecorder value={now.keyboard.hotkey} lang={lang} isMac={props.isMac} onChange={(hotkey) => edit({ hotkey })} />
      </Card>
      <Card name="mouse" icon="🖱" title={t("triggerDeviceMouse", lang)} desc={t("triggerDeviceMouseDesc", lang)}
        hint={now.mouse !== "disabled" ? t("triggerMousePressHint", lang) : undefined}>
        <Select label={t("triggerDeviceMouse", lang)} value={now.mouse} options={choices(MOUSE_CHOICES)}
          onChange={(mouse) => edit({ mouse })} />
      </Card>
      {props.showTouchpad && (
        <Card name="touchpad" icon="▭" title={t("triggerDeviceTouchpad", lang)} desc={t("triggerDeviceTouchpadDesc", lang)}
          hint={now.touchpad !== "disabled" && props.touchpadAccess === "available" ? t("triggerTouchpadPressHint", lang) : undefined}>
          <Select label={t("triggerDeviceTouchpad", lang)} value={now.touchpad} options={choices(TOUCHPAD_CHOICES)}
            onChange={(touchpad) => edit({ touchpad })} />
          {props.touchpadAccess === "no_touchpad" && <p className="trigger-note">{t("triggerTouchpadNoTouchpad", lang)}</p>}
          {props.touchpadAccess === "no_access" && <p className="trigger-note">{t("triggerTouchpadNoAccess", lang)}</p>}
        </Card>
      )}
      <p className="trigger-hint">{t("voiceInputTriggerHint", lang)}</p>
    </div>
  );
}
