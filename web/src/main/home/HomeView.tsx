// The home view: status, notices and cards, the record button with the
// level meter, and the live transcript with its copy button.
import { useEffect, useState } from "react";
import { resetRecordingState } from "../../native/api";
import { reportError } from "../../native/report";
import { triggerLabel } from "../../i18n";
import { useSelected } from "../../store/observable";
import { useMainWindow } from "../context";
import { usePlatformOs } from "../usePlatformOs";
import { ErrorDialog } from "../dialogs/ErrorDialog";
import { Icon } from "../icons";
import { useText } from "../useAuth";
import { AudioLevelMeter } from "./AudioLevelMeter";
import { AccessibilityCard, CorrectionNotice, MicrophoneCard, NoticeToast, PhoneAppCard } from "./HomeCards";
import { isMicrophoneError, isRecordShortcut, recordAction } from "./homeLogic";
import { RecordButton } from "./RecordButton";
import { StatusBadge } from "./StatusBadge";
import { TranscriptionPanel } from "./TranscriptionPanel";
import "./home.css";

const ACCESSIBILITY_POLL_MS = 2000;
const COPIED_MS = 2000;

function useAccessibilityChecks() {
  const { store } = useMainWindow();
  const missing = useSelected(store, (s) => !s.hasAccessibilityPermission);
  useEffect(() => {
    if (!missing) return;
    const check = () => void store.actions.checkAccessibilityPermission();
    const timer = setInterval(check, ACCESSIBILITY_POLL_MS);
    window.addEventListener("focus", check);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", check);
    };
  }, [missing, store]);
}

function useRecordAction() {
  const { store } = useMainWindow();
  const reset = async () => {
    try {
      await resetRecordingState();
      store.actions.setError(null);
    } catch (e) {
      reportError("reset_recording_state failed:", e);
    }
  };
  const act = () => {
    const action = recordAction(store.get().recordingState);
    if (action === "start") void store.actions.startRecording();
    else if (action === "stop") void store.actions.stopRecording();
    else if (action === "reset") void reset();
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isRecordShortcut(e)) return;
      e.preventDefault();
      act();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  return { act, reset };
}

function useMicrophoneCard(micError: boolean, hasMic: boolean) {
  const { store } = useMainWindow();
  const [troubleshooting, setTroubleshooting] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (micError && !hasMic) setTroubleshooting(true);
  }, [micError, hasMic]);
  const retry = async () => {
    setBusy(true);
    await store.actions.checkMicrophoneAvailable();
    await store.actions.loadAudioDevices();
    setBusy(false);
    if (store.get().hasMicrophoneAvailable) {
      store.actions.setError(null);
      setTroubleshooting(false);
    }
  };
  return { troubleshooting, busy, retry, toggle: () => setTroubleshooting((v) => !v) };
}

export function HomeView() {
  const { store } = useMainWindow();
  const t = useText();
  const s = useSelected(store, (x) => x);
  const micError = isMicrophoneError(s.error);
  const mic = useMicrophoneCard(micError, s.hasMicrophoneAvailable);
  const record = useRecordAction();
  const [copied, setCopied] = useState(false);
  useAccessibilityChecks();
  const mac = usePlatformOs() === "macos";
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const lang = s.settings?.ui_language === "zh" ? "zh" : "en";
  const trigger = triggerLabel(s.settings, lang, mac);
  const textMode = s.settings?.voice_input_animation_mode !== "status_only";
  const recording = s.recordingState === "recording";
  const copy = () =>
    navigator.clipboard.writeText(s.transcriptionText).then(
      () => setCopied(true),
      (e) => reportError("Copying the transcript failed:", e),
    );
  return (
    <div className="home-view">
      {s.notice && <NoticeToast notice={s.notice} onClose={store.actions.clearNotice} />}
      <StatusBadge state={s.recordingState} hasMic={s.hasMicrophoneAvailable} connection={s.connectionState} unreachable={s.serviceUnreachable} />
      <CorrectionNotice />
      <PhoneAppCard />
      {s.accessibilityPermissionChecked && !s.hasAccessibilityPermission && (
        <AccessibilityCard onGrant={() => void store.actions.requestAccessibilityPermission()} />
      )}
      {s.microphoneAvailableChecked && !s.hasMicrophoneAvailable && (
        <MicrophoneCard busy={mic.busy} troubleshooting={mic.troubleshooting} onRetry={() => void mic.retry()} onToggle={mic.toggle} />
      )}
      {s.error && !micError && <ErrorDialog message={s.error} onDismiss={() => void record.reset()} />}
      <div className="home-panels">
        <section className="home-left mu-panel-soft">
          <span className="section-eyebrow">{t("recording")}</span>
          <RecordButton state={s.recordingState} onPress={record.act} />
          {trigger && (
            <p className="trigger-hint">
              <kbd className="keycap">{trigger}</kbd> {t("toToggleRecording")}
            </p>
          )}
          <AudioLevelMeter />
        </section>
        <section className="home-right mu-panel-soft">
          <div className="home-right-head">
            <span className="section-eyebrow">{t(s.isFinal ? "final" : recording && textMode ? "transcribing" : "listening")}</span>
            {s.transcriptionText && (
              <button type="button" className="btn-ghost copy-button" onClick={() => void copy()}>
                <Icon name={copied ? "check" : "copy"} size={14} /> {t(copied ? "copied" : "copy")}
              </button>
            )}
          </div>
          <TranscriptionPanel
            text={s.transcriptionText}
            refined={s.refinedHistoryText}
            draft={s.draftTranscriptionText}
            isFinal={s.isFinal}
            processing={s.recordingState === "processing"}
            recording={recording}
            textMode={textMode}
          />
        </section>
      </div>
    </div>
  );
}
