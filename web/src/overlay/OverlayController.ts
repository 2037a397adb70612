// The overlay's behaviour as plain TypeScript: its state, its timers and its
// guards, driven only by the program's events. React renders the state
// (useSyncExternalStore) and lends the DOM and audio side through
// OverlayEffects. The clock and the native side are injected, so tests run
// event sequences on fake timers.
//
// Threading: the page's one script thread; handlers interleave only at their
// awaits, which is why every timer and every answer re-checks the phase.
import { detectUiLanguage, formatHotkeyLabel, triggerLabel, type UiLanguage } from "../i18n";
import type { AppStateSnapshot, Settings, TextAction, TipKind, VoiceInputAnimationMode } from "../native/types";
import type { Monitor, Unlisten } from "../native/bridge";
import { errorText } from "../native/report";
import { CARD_MIN_WIDTH, isKnownAnimationMode, normalizeAnimationMode, splitCommittedPreview } from "./text";

export type OverlayPhase =
  | "idle"
  | "recording"
  | "locked"
  | "processing"
  | "result"
  | "flying"
  | "text_progress"
  | "voice_tip"
  | "login_tip"
  | "custom_tip"
  | "copy_fallback";

const ACTIVE: ReadonlySet<OverlayPhase> = new Set(["recording", "locked", "processing", "result", "flying"]);
export const isActivePhase = (p: OverlayPhase) => ACTIVE.has(p);

export interface CopyCard {
  id: number;
  text: string;
  copied: boolean;
}

export interface OverlayState {
  phase: OverlayPhase;
  phaseEnteredAt: number;
  displayMode: VoiceInputAnimationMode;
  committedText: string;
  previewText: string;
  smoothedLevel: number;
  tipTrigger: string;
  tipMessage: string;
  tipKind: TipKind;
  textAction: TextAction;
  triggerSource: string | null;
  cardWidth: number;
  scrollOffset: number;
  copyCards: CopyCard[];
  browseIndex: number;
}

export interface QueuedTip {
  message: string;
  kind: TipKind;
  durationMs: number;
}

type Handle = unknown;
export interface OverlayClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): Handle;
  clearTimeout(h: Handle): void;
  setInterval(fn: () => void, ms: number): Handle;
  clearInterval(h: Handle): void;
}

export const realClock: OverlayClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

// What the overlay needs of the program: commands, its own window, events.
export interface OverlayNative {
  showOverlay(): Promise<unknown>;
  ensureOverlayVisible(): Promise<unknown>;
  hideOverlay(): Promise<unknown>;
  setOverlayInteractive(interactive: boolean): Promise<unknown>;
  getAppState(): Promise<AppStateSnapshot>;
  getSettings(): Promise<Settings>;
  // The program's platform ("macos", "linux", …), for the shortcut's symbols.
  platformOs(): Promise<string | null>;
  logFrontend(message: string): Promise<unknown>;
  windowIsVisible(): Promise<boolean>;
  windowShow(): Promise<unknown>;
  windowHide(): Promise<unknown>;
  windowSetSize(width: number, height: number): Promise<unknown>;
  windowSetPosition(x: number, y: number): Promise<unknown>;
  currentMonitor(): Promise<Monitor | null>;
  writeClipboard(text: string): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  // Every listener is registered: events the overlay does not listen to are
  // no longer kept for it.
  listenersReady(): void;
}

// The DOM and audio side, lent by the view; every method is best-effort.
export interface OverlayEffects {
  flyCard(offset: { dx: number; dy: number }): boolean; // false: the card is not on screen
  fadeTip(): void;
  fadeTextProgress(): void;
  clearInlineStyles(): void;
  playFlySound(): void;
  playLandingTick(): void;
  afterFrames(count: number, fn: () => void): void;
}

export const noEffects: OverlayEffects = {
  flyCard: () => false,
  fadeTip: () => {},
  fadeTextProgress: () => {},
  clearInlineStyles: () => {},
  playFlySound: () => {},
  playLandingTick: () => {},
  afterFrames: (_n, fn) => fn(),
};

export const OVERLAY_EVENTS = [
  "recording_trigger_source",
  "recording_started",
  "transcription",
  "recording_locked",
  "recording_processing",
  "overlay_fly_now",
  "recording_stopped",
  "text_process_started",
  "text_process_completed",
  "text_process_failed",
  "show_voice_tip",
  "show_login_tip",
  "show_overlay_tip",
  "audio_level",
  "text_copy_fallback",
  "recording_discarded",
  "recording_cancelled",
] as const;
export type OverlayEvent = (typeof OVERLAY_EVENTS)[number];

export const T = {
  quickStop: 300,
  longStop: 5000,
  voiceTip: 4000,
  loginTip: 5000,
  tipFade: 550,
  // The selected-text action gives up on its answer at the same 25 s, so
  // nothing is pasted after this card has gone.
  textProgress: 25000,
  textProgressFade: 200,
  flyLanding: 350,
  flyNoCard: 200,
  queueRetry: 60,
  cardRemove: 600,
  copyAllReset: 500,
  wheelThrottle: 250,
  watchdogEvery: 1500,
  watchdogMinAge: 7000,
  processingSilence: 45000,
  tipMin: 1200,
  tipMax: 10000,
  tipDefault: 3600,
} as const;

export const OVERLAY_SIZE = { width: 720, height: 160 } as const;
const FLY_MAX_PX = 180;
const FLY_FRACTION = 0.4;

type Rec = Record<string, unknown>;
const isRecord = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function initialState(now: number): OverlayState {
  return {
    phase: "idle",
    phaseEnteredAt: now,
    displayMode: "single_line",
    committedText: "",
    previewText: "",
    smoothedLevel: 0,
    tipTrigger: "",
    tipMessage: "",
    tipKind: "info",
    textAction: "translate",
    triggerSource: null,
    cardWidth: CARD_MIN_WIDTH,
    scrollOffset: 0,
    copyCards: [],
    browseIndex: 0,
  };
}

type TimerName = "tip" | "quickStop" | "longStop" | "textProgress" | "queue" | "later";

export class OverlayController {
  private state: OverlayState;
  private readonly listeners = new Set<() => void>();
  private readonly timers = new Map<TimerName, Handle>();
  private readonly laterTimers = new Set<Handle>();
  private watchdog: Handle | null = null;
  private unlisteners: Unlisten[] = [];
  private effects: OverlayEffects = noEffects;
  private cardCounter = 0;
  private queuedTip: QueuedTip | null = null;
  private lastUpdateAt: number;
  private resetInProgress = false;
  private watchdogBusy = false;
  private lastWheelAt = 0;
  private copyWindowSeen = { phase: "idle" as OverlayPhase, cards: 0 };
  private readonly warned = new Set<string>();
  private generation = 0;
  // Counts the phases begun, so that a fade's end acts only on what it faded.
  private shown = 0;

  constructor(
    private readonly native: OverlayNative,
    private readonly clock: OverlayClock = realClock,
    readonly lang: UiLanguage = detectUiLanguage(),
  ) {
    this.state = initialState(clock.now());
    this.lastUpdateAt = clock.now();
  }

  // --- for the view --------------------------------------------------------
  getState = (): OverlayState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  setEffects(effects: OverlayEffects | null): void {
    this.effects = effects ?? noEffects;
  }
  get pendingTip(): QueuedTip | null {
    return this.queuedTip;
  }

  // Registers the listeners, recovers a recording in progress after a reload
  // and starts the watchdog.
  async start(): Promise<void> {
    const generation = ++this.generation;
    this.log("[OverlayView] Component mounted, hydration OK");
    void this.readDisplayMode();
    try {
      for (const event of OVERLAY_EVENTS) {
        const un = await this.native.listen(event, (payload) => this.handle(event, payload));
        if (generation !== this.generation) {
          un();
          return;
        }
        this.unlisteners.push(un);
      }
    } catch (e) {
      console.error("[Overlay] FAILED to set up event listeners:", e);
      return;
    }
    this.native.listenersReady();
    this.watchdog = this.clock.setInterval(() => void this.watchdogTick(), T.watchdogEvery);
    await this.recoverAfterReload();
  }

  // Ends what start began; a start still registering gives up.
  stop(): void {
    this.generation++;
    for (const un of this.unlisteners) un();
    this.unlisteners = [];
    if (this.watchdog !== null) this.clock.clearInterval(this.watchdog);
    this.watchdog = null;
    for (const name of [...this.timers.keys()]) this.cancel(name);
    for (const h of this.laterTimers) this.clock.clearTimeout(h);
    this.laterTimers.clear();
  }

  // One event from the program. Bad payloads are ignored (and logged once per kind).
  handle(event: OverlayEvent, payload: unknown): void {
    switch (event) {
      case "recording_trigger_source":
        return this.set({ triggerSource: str(payload) || null });
      case "recording_started":
        return void this.onRecordingStarted();
      case "transcription":
        return this.onTranscription(payload);
      case "recording_locked":
        if (this.state.phase === "recording") this.enter("locked");
        return;
      case "recording_processing":
        if (this.state.displayMode === "status_only" && (this.state.phase === "recording" || this.state.phase === "locked"))
          this.enter("processing");
        return;
      case "overlay_fly_now":
        return void this.onFlyNow(payload);
      case "recording_stopped":
        return this.onRecordingStopped(payload);
      case "text_process_started":
        return this.onTextProcessStarted(payload);
      case "text_process_completed":
      case "text_process_failed":
        return this.onTextProcessEnded(payload);
      case "show_voice_tip":
        return void this.onVoiceTip(payload);
      case "show_login_tip":
        return this.onLoginTip();
      case "show_overlay_tip":
        return this.onOverlayTip(payload);
      case "audio_level":
        return this.onAudioLevel(payload);
      case "text_copy_fallback":
        return this.onCopyFallback(payload);
      case "recording_discarded":
      case "recording_cancelled":
        return void this.resetOverlay();
    }
  }

  // --- recording -----------------------------------------------------------
  private async onRecordingStarted(): Promise<void> {
    // The program sends the event twice (200 ms apart); a reset in progress
    // drops it and the repeat arrives after the reset.
    if (this.resetInProgress || this.state.phase === "recording") return;
    void this.readDisplayMode();
    for (const name of ["tip", "quickStop", "longStop", "textProgress"] as const) this.cancel(name);
    this.queuedTip = null;
    this.lastUpdateAt = this.clock.now();
    this.set({ committedText: "", previewText: "", smoothedLevel: 0, tipTrigger: "", cardWidth: CARD_MIN_WIDTH, scrollOffset: 0 });
    this.enter("recording");
    let visible = false;
    try {
      visible = await this.native.windowIsVisible();
    } catch {
      visible = false;
    }
    if (!visible) await this.showOverlayWindow();
  }

  private onTranscription(payload: unknown): void {
    this.lastUpdateAt = this.clock.now();
    if (!isRecord(payload)) return this.warnOnce("transcription", "transcription event without an object payload");
    const isFinal = payload.is_final === true;
    const refined = payload.is_llm_refined === true;
    const hasSplit = "committed_text" in payload || "preview_text" in payload;
    let c = str(payload.committed_text).trim();
    let p = str(payload.preview_text).trim();
    if (hasSplit && !isFinal && !refined && !p) [c, p] = splitCommittedPreview(c);
    const full = hasSplit ? c + p : str(payload.text).trim();

    const { phase, displayMode } = this.state;
    if (displayMode === "status_only" || !(phase === "recording" || phase === "processing" || phase === "result")) return;
    if (isFinal && refined) {
      this.set({ committedText: full, previewText: "" });
      return this.enter("result");
    }
    if (isFinal) {
      this.set({ committedText: full, previewText: "" });
      if (phase !== "result") this.enter("processing");
      return;
    }
    if (phase !== "recording") return;
    const [committed, preview] = hasSplit ? [c, p] : splitCommittedPreview(full);
    this.set({ committedText: committed, previewText: preview });
  }

  private onAudioLevel(payload: unknown): void {
    if (this.state.phase !== "recording" && this.state.phase !== "locked") return;
    const raw = isRecord(payload) ? payload.level : undefined;
    const x = Math.min(1, Math.max(0, num(raw) ?? 0));
    this.set({ smoothedLevel: 0.72 * this.state.smoothedLevel + 0.28 * x });
  }

  private onRecordingStopped(payload: unknown): void {
    this.queuedTip = null;
    this.cancel("quickStop");
    this.cancel("longStop");
    if (this.state.phase === "copy_fallback") return;
    if (!str(payload).trim()) return void this.resetOverlay();
    // Fall-backs that hide the overlay when no fly event takes over.
    const quick = (p: OverlayPhase) => p === "recording" || p === "processing" || p === "result";
    const late = (p: OverlayPhase) => p !== "idle" && p !== "copy_fallback";
    this.arm("quickStop", T.quickStop, () => void this.stopFallback(quick, true));
    this.arm("longStop", T.longStop, () => void this.stopFallback(late, false));
  }

  private async stopFallback(applies: (p: OverlayPhase) => boolean, logSkip: boolean): Promise<void> {
    if (!applies(this.state.phase)) return;
    let recording = false;
    try {
      recording = (await this.native.getAppState())?.recording_state === "Recording";
    } catch {
      recording = false; // a program that cannot answer no longer records
    }
    if (recording) {
      if (logSkip) this.log("[Overlay] Fast fallback skipped: backend still recording");
      return;
    }
    if (applies(this.state.phase)) await this.resetOverlay();
  }

  // --- fly-away ------------------------------------------------------------
  private async onFlyNow(payload: unknown): Promise<void> {
    // The copy cards hold text that was not typed: a fly must not wipe them.
    if (this.state.phase === "copy_fallback") return;
    const p = isRecord(payload) ? payload : {};
    const text = str(p.text);
    if (text) this.set({ committedText: text, previewText: "" });
    this.enter("flying");
    this.effects.playFlySound();
    const onScreen = this.effects.flyCard(flyOffset(p));
    await this.sleep(onScreen ? T.flyLanding : T.flyNoCard);
    if (onScreen) this.effects.playLandingTick();
    // Whatever came after the fly (a copy fallback, a new recording) stays.
    if (this.state.phase === "flying") await this.resetOverlay();
  }

  // --- tips ----------------------------------------------------------------
  private async onVoiceTip(payload: unknown): Promise<void> {
    if (this.state.phase !== "idle") return;
    let label = "";
    let mac = false;
    try {
      mac = (await this.native.platformOs()) === "macos";
    } catch {
      mac = false;
    }
    try {
      label = triggerLabel(await this.native.getSettings(), this.lang, mac);
    } catch {
      label = "";
    }
    label ||= formatHotkeyLabel(str(payload), mac);
    if (!label || this.state.phase !== "idle") return;
    this.set({ tipTrigger: label });
    this.showTip("voice_tip", T.voiceTip);
  }

  private onLoginTip(): void {
    if (this.state.phase !== "idle") return;
    this.showTip("login_tip", T.loginTip);
  }

  private onOverlayTip(payload: unknown): void {
    const p = isRecord(payload) ? payload : {};
    const message = str(p.message).trim();
    if (!message) return;
    const kind: TipKind = p.kind === "warning" || p.kind === "error" ? p.kind : "info";
    const d = num(p.duration_ms);
    const durationMs = d === null ? T.tipDefault : Math.min(T.tipMax, Math.max(T.tipMin, Math.floor(d)));
    const tip = { message, kind, durationMs };
    if (isActivePhase(this.state.phase) || this.state.phase === "copy_fallback") {
      this.queuedTip = tip;
      console.info("[Overlay] queued overlay tip until recording UI finishes:", message);
      return;
    }
    // A reset still under way would hide the window over the tip (a start
    // that failed at once ends with both).
    if (this.resetInProgress) {
      this.queuedTip = tip;
      return this.scheduleQueuedTip(T.queueRetry);
    }
    this.showCustomTip(tip);
  }

  private showCustomTip(tip: QueuedTip): void {
    this.cancel("tip");
    this.set({ tipTrigger: "", committedText: "", previewText: "", tipMessage: tip.message, tipKind: tip.kind });
    this.showTip("custom_tip", tip.durationMs);
  }

  private showTip(phase: OverlayPhase, ms: number): void {
    this.begin(phase);
    const tip = this.shown;
    void this.showOverlayWindow();
    this.arm("tip", ms, () => {
      if (this.shown !== tip) return;
      this.effects.fadeTip();
      this.later(T.tipFade, () => {
        if (this.shown === tip) void this.resetOverlay();
      });
    });
  }

  // A tip that waited for the recording UI is shown once the overlay is idle
  // and no reset is running.
  private scheduleQueuedTip(delay = 0): void {
    this.arm("queue", delay, () => {
      if (this.state.phase !== "idle" || !this.queuedTip) return;
      if (this.resetInProgress) return this.scheduleQueuedTip(T.queueRetry);
      const tip = this.queuedTip;
      this.queuedTip = null;
      this.showCustomTip(tip);
    });
  }

  // --- selected-text progress ----------------------------------------------
  private onTextProcessStarted(payload: unknown): void {
    const p = isRecord(payload) ? payload : {};
    const phase = this.state.phase;
    if (p.source === "voice" || phase === "recording" || phase === "processing" || phase === "result" || phase === "flying")
      return;
    this.cancel("tip");
    this.cancel("textProgress");
    this.set({
      committedText: "",
      previewText: "",
      tipTrigger: "",
      tipMessage: "",
      tipKind: "info",
      textAction: p.action === "polish" ? "polish" : "translate",
    });
    this.begin("text_progress");
    void this.showOverlayWindow();
    this.arm("textProgress", T.textProgress, () => {
      if (this.state.phase !== "text_progress") return;
      console.warn("[Overlay] text_process timeout — forcing reset");
      void this.resetOverlay();
    });
  }

  private onTextProcessEnded(payload: unknown): void {
    const p = isRecord(payload) ? payload : {};
    if (p.source === "voice" || this.state.phase !== "text_progress") return;
    this.cancel("textProgress");
    this.effects.fadeTextProgress();
    const faded = this.shown;
    this.later(T.textProgressFade, () => {
      if (this.shown === faded) void this.resetOverlay();
    });
  }

  // --- copy cards ----------------------------------------------------------
  private onCopyFallback(payload: unknown): void {
    const raw = isRecord(payload) ? payload.text : payload;
    const text = str(raw).trim();
    if (!text) return;
    this.log(`[Overlay] text_copy_fallback received, len=${[...text].length}, phase=${this.state.phase}`);
    this.queuedTip = null;
    const id = ++this.cardCounter;
    const newest = this.state.copyCards[0];
    if (!(newest && newest.text === text && id - newest.id <= 2))
      this.set({ copyCards: [{ id, text, copied: false }, ...this.state.copyCards], browseIndex: 0 });
    this.enter("copy_fallback");
    this.effects.afterFrames(2, () => void this.openCopyWindow(true));
  }

  // The cards cover the whole monitor and take the mouse. A Dismiss or reset
  // while this runs wins: the rest of a stale run would otherwise cover the
  // monitor again or take the mouse after the reset gave it back.
  private async openCopyWindow(reportFailure: boolean): Promise<void> {
    const stale = () => this.state.phase !== "copy_fallback";
    if (stale()) return;
    try {
      const m = await this.native.currentMonitor();
      if (m && m.scaleFactor > 0 && !stale()) {
        const s = m.scaleFactor;
        await this.native.windowSetSize(m.size.width / s, m.size.height / s).catch(() => {});
        if (!stale()) await this.native.windowSetPosition(m.position.x / s, m.position.y / s).catch(() => {});
      }
    } catch {
      // the program's own commands below carry what matters
    }
    try {
      if (stale()) return;
      await this.native.ensureOverlayVisible();
      if (stale()) return;
      await this.native.setOverlayInteractive(true);
    } catch (e) {
      if (reportFailure) console.error("[Overlay] Failed to show copy fallback window:", e);
      else if (!stale()) this.native.setOverlayInteractive(true).catch(() => {});
    }
  }

  copyFront(): void {
    const front = this.state.copyCards[0];
    if (!front || front.copied) return;
    this.native.writeClipboard(front.text).then(
      () => {
        this.set({ copyCards: this.state.copyCards.map((c) => (c.id === front.id ? { ...c, copied: true } : c)) });
        this.later(T.cardRemove, () => {
          const rest = this.state.copyCards.filter((c) => c.id !== front.id);
          this.set({ copyCards: rest, browseIndex: rest.length ? this.state.browseIndex % rest.length : 0 });
          if (rest.length === 0) void this.resetOverlay();
        });
      },
      (e) => console.error("[Overlay] clipboard write failed:", e),
    );
  }

  copyAll(): void {
    const cards = this.state.copyCards;
    if (cards.length === 0) return;
    this.native.writeClipboard(cards.map((c) => c.text).join("\n\n")).then(
      () => {
        this.set({ copyCards: cards.map((c) => ({ ...c, copied: true })) });
        this.later(T.copyAllReset, () => void this.resetOverlay());
      },
      (e) => console.error("[Overlay] clipboard write failed:", e),
    );
  }

  dismiss(): void {
    void this.resetOverlay();
  }

  wheel(deltaY: number): void {
    const cards = this.state.copyCards;
    const n = cards.length;
    if (n < 2 || deltaY === 0) return;
    const now = this.clock.now();
    if (now - this.lastWheelAt < T.wheelThrottle) return;
    this.lastWheelAt = now;
    if (deltaY > 0) this.set({ copyCards: [...cards.slice(1), cards[0]], browseIndex: (this.state.browseIndex + 1) % n });
    else this.set({ copyCards: [cards[n - 1], ...cards.slice(0, -1)], browseIndex: (this.state.browseIndex - 1 + n) % n });
  }

  // --- layout from the view ------------------------------------------------
  setLayout(cardWidth: number, scrollOffset: number): void {
    if (cardWidth !== this.state.cardWidth || scrollOffset !== this.state.scrollOffset) this.set({ cardWidth, scrollOffset });
  }

  // --- watchdog, reset, window ---------------------------------------------
  private async watchdogTick(): Promise<void> {
    const { phase, phaseEnteredAt } = this.state;
    const age = this.clock.now() - phaseEnteredAt;
    if (!isActivePhase(phase) || age < T.watchdogMinAge || this.watchdogBusy) return;
    this.watchdogBusy = true;
    try {
      const snapshot = await this.native.getAppState();
      const native = snapshot?.recording_state;
      if (native === "Idle") {
        console.warn("[Overlay] Watchdog forcing reset:", phase, native, age);
        await this.resetOverlay();
      } else if (this.state.phase === "processing" && this.clock.now() - this.lastUpdateAt > T.processingSilence) {
        console.warn("[Overlay] Watchdog forcing processing reset (no updates):", native, age);
        await this.resetOverlay();
      }
    } catch (e) {
      console.warn("[Overlay] Watchdog state check failed:", e);
    } finally {
      this.watchdogBusy = false;
    }
  }

  async resetOverlay(): Promise<void> {
    this.resetInProgress = true;
    for (const name of ["quickStop", "longStop", "textProgress"] as const) this.cancel(name);
    this.enter("idle");
    this.set({
      committedText: "",
      previewText: "",
      tipTrigger: "",
      tipMessage: "",
      copyCards: [],
      triggerSource: null,
      tipKind: "info",
      browseIndex: 0,
      textAction: "translate",
      smoothedLevel: 0,
      cardWidth: CARD_MIN_WIDTH,
      scrollOffset: 0,
    });
    this.effects.clearInlineStyles();
    await this.native.windowSetSize(OVERLAY_SIZE.width, OVERLAY_SIZE.height).catch(() => {});
    await this.native.setOverlayInteractive(false).catch(() => {});
    await this.hideWindow();
    this.resetInProgress = false;
  }

  // The page's own hide may be refused by the program; its command is the fall-back.
  private async hideWindow(): Promise<void> {
    try {
      await this.native.windowHide();
    } catch {
      try {
        await this.native.hideOverlay();
      } catch (e) {
        console.warn("[Overlay] Failed to hide window:", errorText(e));
      }
    }
  }

  private async showOverlayWindow(): Promise<void> {
    try {
      await this.native.showOverlay();
    } catch {
      try {
        await this.native.windowShow();
      } catch (e) {
        console.error("[Overlay] Failed to show overlay window:", errorText(e));
      }
    }
  }

  private async readDisplayMode(): Promise<void> {
    let s: Settings;
    try {
      s = await this.native.getSettings();
    } catch {
      return; // keep the current mode
    }
    if (!isRecord(s)) return;
    const raw = s.voice_input_animation_mode ?? s.enable_realtime_transcription ?? s.enable_animation;
    if (raw !== undefined && raw !== null && typeof raw !== "boolean" && !isKnownAnimationMode(raw))
      this.warnOnce("mode", `unknown display mode ${JSON.stringify(raw)}: status_only`);
    this.set({ displayMode: normalizeAnimationMode(raw) });
  }

  private async recoverAfterReload(): Promise<void> {
    let snapshot: AppStateSnapshot | null = null;
    try {
      snapshot = await this.native.getAppState();
    } catch {
      return;
    }
    if (snapshot?.recording_state !== "Recording" || this.state.phase !== "idle") return;
    await this.readDisplayMode();
    this.lastUpdateAt = this.clock.now();
    this.set({ committedText: "", previewText: "" });
    this.enter("recording");
    await this.showOverlayWindow();
  }

  // --- state plumbing ------------------------------------------------------
  // A card shown again in the same phase (a tip replacing a tip) begins anew.
  private begin(phase: OverlayPhase): void {
    if (phase === this.state.phase) {
      this.shown++;
      this.effects.clearInlineStyles();
    }
    this.enter(phase);
  }

  // Whatever a fly or a fade left on the shared elements (opacity 0, a
  // transform) would hide the phase that begins now.
  private enter(phase: OverlayPhase): void {
    if (phase === this.state.phase) return;
    this.shown++;
    this.effects.clearInlineStyles();
    this.cancel("queue");
    this.set({ phase, phaseEnteredAt: this.clock.now() });
    if (phase === "idle" && this.queuedTip) this.scheduleQueuedTip();
  }

  private set(patch: Partial<OverlayState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
    this.keepCopyWindow();
  }

  // Each time the cards appear or their number changes, the window is made
  // to cover the monitor again (a monitor change, a lost raise).
  private keepCopyWindow(): void {
    const { phase, copyCards } = this.state;
    const seen = this.copyWindowSeen;
    if (seen.phase === phase && seen.cards === copyCards.length) return;
    this.copyWindowSeen = { phase, cards: copyCards.length };
    if (phase === "copy_fallback" && copyCards.length > 0) void this.openCopyWindow(false);
  }

  private arm(name: TimerName, ms: number, fn: () => void): void {
    this.cancel(name);
    const h = this.clock.setTimeout(() => {
      this.timers.delete(name);
      fn();
    }, ms);
    this.timers.set(name, h);
  }

  private cancel(name: TimerName): void {
    const h = this.timers.get(name);
    if (h !== undefined) this.clock.clearTimeout(h);
    this.timers.delete(name);
  }

  private later(ms: number, fn: () => void): void {
    const h = this.clock.setTimeout(() => {
      this.laterTimers.delete(h);
      fn();
    }, ms);
    this.laterTimers.add(h);
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.later(ms, resolve));
  }

  private log(message: string): void {
    this.native.logFrontend(message).catch(() => {});
  }

  private warnOnce(kind: string, message: string): void {
    if (this.warned.has(kind)) return;
    this.warned.add(kind);
    this.log("[Overlay] " + message);
  }
}

// At most FLY_MAX_PX toward the caret; without all four coordinates the card
// shrinks in place.
export function flyOffset(p: Record<string, unknown>): { dx: number; dy: number } {
  const [cx, cy, ox, oy] = [num(p.caret_x), num(p.caret_y), num(p.overlay_cx), num(p.overlay_cy)];
  if (cx === null || cy === null || ox === null || oy === null) return { dx: 0, dy: 0 };
  const dx = cx - ox;
  const dy = cy - oy;
  const d = Math.hypot(dx, dy);
  if (d <= 1) return { dx: 0, dy: 0 };
  const k = Math.min(FLY_MAX_PX, FLY_FRACTION * d) / d;
  return { dx: dx * k, dy: dy * k };
}
