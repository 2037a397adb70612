// Voice input: how a recording starts, which microphone and language it
// uses, and what the overlay shows meanwhile.
import { t } from "../../i18n";
import { useSelected } from "../../store/observable";
import type { VoiceInputAnimationMode } from "../../native/types";
import { AnimationModePicker } from "./AnimationModePicker";
import { Group, RadioList, Select, SettingRow, Slider, Switch } from "./controls";
import { MicPriorityList } from "./MicPriorityList";
import type { PageProps } from "./pageProps";
import {
  ACTIVATION, activationDelay, LOCK, lockOn, lockSeconds, lockSlider, shownAnimationMode, shownWhisperStrategy,
  SPEECH_LANGUAGES, WHISPER_STRATEGIES,
} from "./settingValues";
import { touchpadOffered } from "./triggerChoice";
import { TriggerPicker } from "./TriggerPicker";
import { useTouchpadAccess } from "./useTouchpadAccess";

export function VoiceInputPage({ settings, lang, store, writers, os }: PageProps) {
  const devices = useSelected(store, (s) => s.audioDevices);
  const write = writers.updateSetting;
  const whisper = settings.voice_mode === "Whisper";
  const showTouchpad = touchpadOffered(os, navigator.userAgent);
  const touchpadAccess = useTouchpadAccess(showTouchpad);
  return (
    <>
      <Group title={t("triggerGroup", lang)}>
        <TriggerPicker settings={settings} latest={() => store.get().settings ?? settings} lang={lang} isMac={os === "macos"}
          showTouchpad={showTouchpad} touchpadAccess={touchpadAccess} write={(p) => store.actions.updateSettings(p)} />
        <SettingRow icon="⏱" title={t("triggerActivationDelay", lang)} desc={t("triggerActivationDelayDesc", lang)}>
          <Slider label={t("triggerActivationDelay", lang)} value={activationDelay(settings)} min={ACTIVATION.min}
            max={ACTIVATION.max} step={ACTIVATION.step} format={(v) => `${v}ms`}
            onChange={(v) => write("trigger_activation_delay", v)} />
        </SettingRow>
        <SettingRow icon="🔒" title={t("triggerLockThreshold", lang)} desc={t("triggerLockThresholdDesc", lang)}>
          <Switch checked={lockOn(settings)} label={t("triggerLockThreshold", lang)}
            onChange={(on) => void write("trigger_lock_threshold", on ? LOCK.on : LOCK.off)} />
        </SettingRow>
        {lockOn(settings) && (
          <SettingRow icon="⏲" title={t("triggerLockDelay", lang)} desc={t("triggerLockDelayDesc", lang)}>
            <Slider label={t("triggerLockDelay", lang)} value={lockSlider(settings)} min={LOCK.min} max={LOCK.max}
              step={LOCK.step} format={lockSeconds} onChange={(v) => write("trigger_lock_threshold", v)} />
          </SettingRow>
        )}
      </Group>
      <Group title={t("audioGroup", lang)}>
        <SettingRow icon="🎙" title={t("micPriority", lang)} desc={t("micPriorityDesc", lang)}
          below={<MicPriorityList preferences={settings.mic_preferences} devices={devices} lang={lang}
            save={(rows) => void store.actions.updateMicPreferences(rows)} />} />
        <SettingRow icon="🌐" title={t("language", lang)} desc={t("languageDesc", lang)}>
          <Select label={t("language", lang)} value={typeof settings.language === "string" ? settings.language : "auto"}
            options={SPEECH_LANGUAGES.map(([v, key]) => [v, t(key, lang)] as const)} onChange={(v) => void write("language", v)} />
        </SettingRow>
        <SettingRow icon="🤫" title={t("voiceModeSetting", lang)} desc={t("voiceModeSettingDesc", lang)}>
          <Select label={t("voiceModeSetting", lang)} value={whisper ? "Whisper" : "Normal"}
            options={[["Normal", t("normalMode", lang)], ["Whisper", t("whisperMode", lang)]] as const}
            onChange={(v) => void write("voice_mode", v)} />
        </SettingRow>
        {whisper && (
          <SettingRow icon="≋" title={t("whisperStrategy", lang)} desc={t("whisperStrategyDesc", lang)}
            below={<RadioList name={t("whisperStrategy", lang)} value={shownWhisperStrategy(settings)}
              options={WHISPER_STRATEGIES.map(([value, key]) => ({ value, title: t(key, lang), desc: t(key + "Desc", lang) }))}
              onChange={(v) => void write("whisper_strategy", v)} />} />
        )}
      </Group>
      <Group title={t("overlayGroup", lang)}>
        <SettingRow icon="▤" title={t("voiceInputAnimation", lang)} desc={t("voiceInputAnimationDesc", lang)}
          below={<AnimationModePicker value={shownAnimationMode(settings)} lang={lang}
            onChange={(m: VoiceInputAnimationMode) => void write("voice_input_animation_mode", m)} />} />
      </Group>
    </>
  );
}
