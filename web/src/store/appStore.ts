// The main window's state store: what the views show, and the actions that
// change it through the program's commands. Actions read the state when they
// run (after every await), never a copy taken before.
//
// Settings are written by one serial queue; each write merges its change into
// the record current when it is sent. A fall-back record (shown when the
// program's could not be read) is never written: before the first write the
// record is read again, and the write is refused when that fails too.
// Settings (which hold the API key) are never logged.
import * as api from "../native/api";
import { detectUiLanguage, t as text, type UiLanguage } from "../i18n";
import { errorText, reportError } from "../native/report";
import type { AudioDevice, MicPreference, Settings, TextAction } from "../native/types";
import { showOverlayTip, type TipRequestKind } from "../lib/overlayTip";
import { TOKEN_WITHHELD } from "../lib/rest";
import { createObservable, type Observable } from "./observable";
import { fallbackWithDetectedLanguage, mergeSettings, normalizeLoadedSettings } from "./settings";
import { applyTranscription, type TranscriptEvent, type TranscriptState } from "./transcript";

export type RecordingState = "idle" | "pending" | "recording" | "locked" | "processing" | "injecting";
export type NoticeKind = "info" | "success" | "warning";
export interface Notice { id: number; message: string; kind: NoticeKind }

export interface AppState extends TranscriptState {
  isInitialized: boolean;
  recordingState: RecordingState;
  connectionState: string;
  // The last attempt to reach the service failed and none has succeeded since.
  serviceUnreachable: boolean;
  audioLevel: number;
  error: string | null;
  notice: Notice | null;
  settings: Settings | null;
  // True while `settings` is the program's record (read or written), false
  // while it is the fall-back or nothing was read.
  settingsSynced: boolean;
  audioDevices: AudioDevice[];
  hasAccessibilityPermission: boolean;
  accessibilityPermissionChecked: boolean;
  hasMicrophoneAvailable: boolean;
  microphoneAvailableChecked: boolean;
  deviceRememberPrompt: { deviceName: string; platform: string } | null;
}

export type StoreNative = Pick<typeof api,
  | "getSettings" | "updateSettings" | "checkAccessibilityPermission" | "requestAccessibilityPermission"
  | "startRecording" | "stopRecording" | "getAudioDevices" | "getMicConfig" | "updateMicPreferences"
  | "checkMicrophoneAvailable" | "setLaunchAtLogin" | "processSelectedText" | "respondDeviceRemember" | "getAppState">;

export interface StoreEffects {
  tip(message: string, kind: TipRequestKind, durationMs: number): void;
  log(context: string, e: unknown): void;
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
}

export const INIT_CALL_LIMIT_MS = 3000;
const TIP_MS = 5000;
const NOTICE_DEFAULT_MS = 3600;
const MIC_ERROR = /no audio input device|microphone|audio error/i;
const MIC_ERROR_SHOWN = /no audio input device|microphone|audio error|麦克风|未检测到/i;

// Not in the shared text tables: only this store says it.
const SETTINGS_NOT_SAVED: Record<UiLanguage, string> = {
  en: "Settings could not be read, so the change was not saved.",
  zh: "无法读取设置，本次更改未保存。",
};

export const initialState = (): AppState => ({
  isInitialized: false, recordingState: "idle", connectionState: "connecting", serviceUnreachable: false,
  transcriptionText: "", refinedHistoryText: "", draftTranscriptionText: "", rawCommittedText: "", isFinal: false,
  audioLevel: 0, error: null, notice: null, settings: null, settingsSynced: false, audioDevices: [],
  hasAccessibilityPermission: false, accessibilityPermissionChecked: false,
  hasMicrophoneAvailable: true, microphoneAvailableChecked: true, deviceRememberPrompt: null,
});

const defaultEffects: StoreEffects = {
  tip: (m, k, ms) => showOverlayTip(m, k, ms),
  log: reportError,
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

const CLEARED_TEXT = { transcriptionText: "", refinedHistoryText: "", draftTranscriptionText: "", rawCommittedText: "", isFinal: false };

export function uiLanguageOf(state: AppState): UiLanguage {
  const l = state.settings?.ui_language;
  return l === "en" || l === "zh" ? l : detectUiLanguage();
}

export function micErrorText(lang: UiLanguage): string {
  return `${text("micError", lang)}\n${text("micErrorDesc", lang)}`;
}

const CONNECT_FAILED = "Failed to connect to server:";

// The overlay's short tip for an error, where the raw text would mean little
// where the user works: a service that cannot be reached. A token withheld
// says so itself; a rejected sign-in has its own tip.
export function errorTip(message: string, lang: UiLanguage): string {
  if (!message.startsWith(CONNECT_FAILED) || message.includes("Authentication failed")) return message;
  if (message.includes(TOKEN_WITHHELD)) return TOKEN_WITHHELD;
  return text("serviceUnreachableTip", lang);
}

export function createAppStore(native: StoreNative = api, effects: StoreEffects = defaultEffects) {
  const store: Observable<AppState> = createObservable(initialState());
  const { get, set } = store;
  let writes: Promise<unknown> = Promise.resolve();
  let noticeTimer: unknown = null;

  const fail = (message: string) => {
    effects.tip(message, "error", TIP_MS);
    set({ error: message });
  };
  const withLimit = <T>(p: Promise<T>, cmd: string): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const timer = effects.setTimer(
        () => reject(new Error(`invoke('${cmd}') timed out after ${INIT_CALL_LIMIT_MS}ms`)), INIT_CALL_LIMIT_MS);
      p.then(resolve, reject).finally(() => effects.clearTimer(timer));
    });
  // Settings reads and writes run one after another, in call order.
  const serial = <T>(job: () => Promise<T>): Promise<T> => {
    const run = writes.then(job);
    writes = run.catch(() => undefined);
    return run;
  };
  const adoptRead = (record: Settings) => set({ settings: normalizeLoadedSettings(record), settingsSynced: true });
  // A failed read keeps a record read before; only with none is the fall-back shown.
  const readFailed = (e: unknown) => {
    effects.log("get_settings failed:", e);
    if (!get().settingsSynced) set({ settings: fallbackWithDetectedLanguage() });
  };

  // The program's record to merge into: the stored one when it is the
  // program's, else read again now. Null when it cannot be read.
  const writableBase = async (): Promise<Settings | null> => {
    if (get().settingsSynced && get().settings) return get().settings;
    try {
      adoptRead(await native.getSettings());
      return get().settings;
    } catch (e) {
      effects.log("get_settings failed before a settings write:", e);
      return null;
    }
  };

  const writeSettings = async (partial: Partial<Settings>): Promise<boolean> => {
    const base = await writableBase();
    if (!base) {
      fail(SETTINGS_NOT_SAVED[uiLanguageOf(get())]);
      return false;
    }
    const merged = mergeSettings(base, partial);
    if ("launch_at_login" in partial && partial.launch_at_login !== base.launch_at_login) {
      await native.setLaunchAtLogin(Boolean(partial.launch_at_login)).catch((e) => effects.log("set_launch_at_login failed:", e));
    }
    try {
      await native.updateSettings(merged);
    } catch (e) {
      fail(errorText(e));
      return false;
    }
    set({ settings: merged, settingsSynced: true });
    return true;
  };

  const actions = {
    async initializeApp() {
      if (get().isInitialized) return;
      try {
        adoptRead(await withLimit(native.getSettings(), "get_settings"));
      } catch (e) {
        readFailed(e);
      }
      try {
        const granted = await withLimit(native.checkAccessibilityPermission(), "check_accessibility_permission");
        set({ hasAccessibilityPermission: granted, accessibilityPermissionChecked: true });
      } catch (e) {
        effects.log("check_accessibility_permission failed:", e);
        set({ accessibilityPermissionChecked: true });
      }
      set({ isInitialized: true });
    },

    loadSettings: () =>
      serial(async () => {
        try {
          adoptRead(await native.getSettings());
        } catch (e) {
          readFailed(e);
        }
      }),

    // Resolves true once the program has stored the change.
    updateSettings: (partial: Partial<Settings>) => serial(() => writeSettings(partial)),

    setUILanguage(language: UiLanguage) {
      set({ settings: { ...(get().settings ?? fallbackWithDetectedLanguage()), ui_language: language } });
      void serial(() => writeSettings({ ui_language: language }));
    },

    async startRecording() {
      if (get().recordingState !== "idle") return;
      set({ ...CLEARED_TEXT, error: null, recordingState: "recording" });
      try {
        await native.startRecording();
      } catch (e) {
        const message = errorText(e);
        if (/authentication failed/i.test(message)) return set({ recordingState: "idle" });
        fail(message);
        set({ recordingState: "idle" });
        if (MIC_ERROR.test(message)) set({ hasMicrophoneAvailable: false });
      }
    },

    async stopRecording(): Promise<string> {
      if (get().recordingState !== "recording") return "";
      set({ recordingState: "processing" });
      try {
        const finalText = await native.stopRecording();
        set({ recordingState: "idle" });
        return finalText ?? "";
      } catch (e) {
        fail(errorText(e));
        set({ recordingState: "idle" });
        return "";
      }
    },

    setDevices(list: AudioDevice[]) {
      const before = get();
      const available = list.length > 0;
      set({ audioDevices: list, hasMicrophoneAvailable: available, microphoneAvailableChecked: true });
      if (available && !before.hasMicrophoneAvailable && before.error && MIC_ERROR_SHOWN.test(before.error)) set({ error: null });
    },

    async loadAudioDevices() {
      try {
        actions.setDevices(await native.getAudioDevices());
      } catch (e) {
        effects.log("get_audio_devices failed:", e);
      }
    },

    async loadMicConfig() {
      try {
        const config = await native.getMicConfig();
        actions.setDevices((config.devices as AudioDevice[] | undefined) ?? []);
        const settings = get().settings;
        if (settings) set({ settings: { ...settings, mic_preferences: config.preferences } });
      } catch (e) {
        effects.log("get_mic_config failed:", e);
      }
    },

    async updateMicPreferences(preferences: MicPreference[]) {
      try {
        await native.updateMicPreferences(preferences);
        const settings = get().settings;
        if (settings) set({ settings: { ...settings, mic_preferences: preferences } });
      } catch (e) {
        effects.log("update_mic_preferences failed:", e);
      }
    },

    async checkAccessibilityPermission() {
      try {
        set({ hasAccessibilityPermission: await native.checkAccessibilityPermission(), accessibilityPermissionChecked: true });
      } catch (e) {
        effects.log("check_accessibility_permission failed:", e);
        set({ accessibilityPermissionChecked: true });
      }
    },

    async requestAccessibilityPermission() {
      try {
        set({ hasAccessibilityPermission: await native.requestAccessibilityPermission() });
      } catch (e) {
        effects.log("request_accessibility_permission failed:", e);
      }
    },

    async checkMicrophoneAvailable() {
      let available = false;
      try {
        available = await native.checkMicrophoneAvailable();
      } catch (e) {
        effects.log("check_microphone_available failed:", e);
      }
      if (!available) effects.tip(micErrorText(uiLanguageOf(get())), "error", TIP_MS);
      set({ hasMicrophoneAvailable: available, microphoneAvailableChecked: true });
    },

    async processSelectedText(action: TextAction) {
      try {
        await native.processSelectedText(action);
      } catch (e) {
        fail(errorText(e).replace(/^Error invoking '[^']*':\s*/, ""));
      }
    },

    setRecordingState: (recordingState: RecordingState) => set({ recordingState }),
    setConnectionState(connectionState: string) {
      // "disconnected" and "connecting" follow a failure during the back-off;
      // only a connection that succeeds clears it.
      if (connectionState === "failed") set({ connectionState, serviceUnreachable: true });
      else if (connectionState === "connected") set({ connectionState, serviceUnreachable: false });
      else set({ connectionState });
    },
    // A token refused by a service that answered: the failure was the
    // sign-in, not the service.
    tokenRefused(serverReachable: boolean) {
      if (serverReachable) set({ serviceUnreachable: false });
    },

    setTranscription(event: TranscriptEvent) {
      const current = get();
      const next = applyTranscription(current, event);
      if (next !== current) set(next);
    },

    setError(message: string | null | undefined) {
      const trimmed = (message ?? "").trim();
      set({ error: trimmed || null });
      if (trimmed) effects.tip(errorTip(trimmed, uiLanguageOf(get())), "error", TIP_MS);
    },

    showNotice(message: string, kind: NoticeKind = "info", ms = NOTICE_DEFAULT_MS) {
      const trimmed = (message ?? "").trim();
      if (!trimmed) return;
      const notice = { id: effects.now(), message: trimmed, kind };
      set({ notice });
      effects.tip(trimmed, kind, ms);
      if (noticeTimer !== null) effects.clearTimer(noticeTimer);
      const duration = Math.min(10000, Math.max(1200, Math.floor(ms)));
      noticeTimer = effects.setTimer(() => {
        noticeTimer = null;
        if (get().notice?.id === notice.id) set({ notice: null });
      }, duration);
    },

    clearNotice() {
      if (noticeTimer !== null) effects.clearTimer(noticeTimer);
      noticeTimer = null;
      set({ notice: null });
    },

    showDeviceRememberPrompt: (deviceName: string, platform: string) => set({ deviceRememberPrompt: { deviceName, platform } }),

    async respondDeviceRemember(accepted: boolean) {
      await native.respondDeviceRemember(accepted).catch((e) => effects.log("respond_device_remember failed:", e));
      set({ deviceRememberPrompt: null });
    },
  };

  return { ...store, actions, t: (key: string) => text(key, uiLanguageOf(get())) };
}

export type AppStore = ReturnType<typeof createAppStore>;
