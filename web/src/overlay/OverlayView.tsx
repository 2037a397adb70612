// The overlay page: renders the controller's state and lends it the DOM and
// audio side (fly-away, fades, measuring). Service text is only ever put into
// text nodes.
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type RefObject } from "react";
import { t, type UiLanguage } from "../i18n";
import { CopyCards } from "./CopyCards";
import { isActivePhase, type OverlayController, type OverlayEffects, type OverlayState } from "./OverlayController";
import { playFlySound, playLandingTick } from "./sounds";
import { cardLayout, needsJoinSpace, shownText, waveformBars } from "./text";

interface Refs {
  root: RefObject<HTMLDivElement | null>;
  card: RefObject<HTMLDivElement | null>;
  tipRoot: RefObject<HTMLDivElement | null>;
  tipCard: RefObject<HTMLDivElement | null>;
  progressRoot: RefObject<HTMLDivElement | null>;
  progressCard: RefObject<HTMLDivElement | null>;
  measure: RefObject<HTMLSpanElement | null>;
  track: RefObject<HTMLDivElement | null>;
}

function fade(el: HTMLElement | null, transition: string, transform?: string) {
  if (!el) return;
  el.style.transition = transition;
  el.style.opacity = "0";
  if (transform) el.style.transform = transform;
}

function makeEffects(r: Refs): OverlayEffects {
  return {
    flyCard({ dx, dy }) {
      const card = r.card.current;
      const root = r.root.current;
      if (!card || !root) return false;
      card.style.transition = "transform 320ms cubic-bezier(0.22, 1, 0.36, 1), opacity 320ms ease-out";
      root.style.transition = "opacity 320ms ease-out";
      void card.offsetWidth; // start the transition from the current layout
      card.style.transform = `translate(${dx}px, ${dy}px) scale(0.25)`;
      card.style.opacity = "0";
      root.style.opacity = "0";
      return true;
    },
    fadeTip() {
      fade(r.tipCard.current, "opacity 0.5s ease-out, transform 0.5s ease-out", "translateY(4px) scale(0.97)");
      fade(r.tipRoot.current, "opacity 0.5s ease-out");
    },
    fadeTextProgress() {
      fade(r.progressCard.current, "opacity 180ms ease-out, transform 180ms ease-out", "translateY(4px) scale(0.98)");
      fade(r.progressRoot.current, "opacity 180ms ease-out");
    },
    clearInlineStyles() {
      for (const el of [r.card.current, r.tipCard.current, r.tipRoot.current, r.progressCard.current, r.progressRoot.current]) {
        if (!el) continue;
        el.style.transition = "";
        el.style.transform = "";
        el.style.opacity = "";
      }
      if (r.root.current) {
        r.root.current.style.transition = "";
        r.root.current.style.opacity = "1";
      }
    },
    playFlySound: () => playFlySound(),
    playLandingTick: () => playLandingTick(),
    afterFrames(count, fn) {
      const step = (left: number) => (left <= 0 ? fn() : requestAnimationFrame(() => step(left - 1)));
      step(count);
    },
  };
}

// The page is a transparent panel: nothing of the document may paint.
function makeTransparent() {
  if (!document.getElementById("overlay-transparent-override")) {
    const style = document.createElement("style");
    style.id = "overlay-transparent-override";
    style.textContent =
      "html,body{background:transparent!important;background-image:none!important;min-height:0!important}";
    document.head.appendChild(style);
  }
  document.documentElement.style.background = "transparent";
  document.body.style.background = "transparent";
  document.body.style.margin = "0";
  document.body.style.padding = "0";
  document.body.className = "";
}

function useCardLayout(c: OverlayController, s: OverlayState, refs: Refs, text: string) {
  useLayoutEffect(() => {
    if (!isActivePhase(s.phase) || s.displayMode === "status_only") {
      c.setLayout(c.getState().cardWidth, 0);
      return;
    }
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const cur = c.getState();
        const measured = s.displayMode === "multi_line" ? refs.measure.current : refs.track.current?.firstElementChild;
        const w = (measured as HTMLElement | null)?.scrollWidth ?? 0;
        const card = refs.card.current?.getBoundingClientRect().width ?? 0;
        const chrome = card - (refs.track.current?.clientWidth ?? card);
        const next = cardLayout(cur.displayMode, cur.cardWidth, w, chrome, window.innerWidth);
        c.setLayout(next.cardWidth, next.scrollOffset);
      });
    };
    measure();
    window.addEventListener("resize", measure);
    const target = s.displayMode === "multi_line" ? refs.measure.current : refs.track.current;
    const observer = typeof ResizeObserver === "function" && target ? new ResizeObserver(measure) : null;
    if (observer && target) observer.observe(target);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [c, s.phase, s.displayMode, text, refs]);
}

export function OverlayView({ controller }: { controller: OverlayController }) {
  const s = useSyncExternalStore(controller.subscribe, controller.getState);
  const refs: Refs = {
    root: useRef(null),
    card: useRef(null),
    tipRoot: useRef(null),
    tipCard: useRef(null),
    progressRoot: useRef(null),
    progressCard: useRef(null),
    measure: useRef(null),
    track: useRef(null),
  };
  const stableRefs = useMemo(() => refs, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    makeTransparent();
    controller.setEffects(makeEffects(stableRefs));
    void controller.start();
    return () => {
      controller.stop();
      controller.setEffects(null);
    };
  }, [controller, stableRefs]);

  useEffect(() => {
    const root = stableRefs.root.current;
    if (!root || s.phase !== "copy_fallback") return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      controller.wheel(e.deltaY);
    };
    root.addEventListener("wheel", onWheel, { passive: false });
    return () => root.removeEventListener("wheel", onWheel);
  }, [controller, s.phase, stableRefs]);

  const committed = shownText(s.committedText).trim();
  const preview = shownText(s.previewText).trim();
  useCardLayout(controller, s, stableRefs, committed + preview);

  const lang = controller.lang;
  const interactive = s.phase === "copy_fallback" && s.copyCards.length > 0;
  return (
    <div
      ref={stableRefs.root}
      className={`overlay-root phase-${s.phase}`}
      data-phase={s.phase}
      data-mode={s.displayMode}
      style={{ pointerEvents: interactive ? "auto" : "none" }}
    >
      {(isActivePhase(s.phase) || (s.phase === "copy_fallback" && !interactive)) && (
        <RecordingCard s={s} lang={lang} refs={stableRefs} committed={committed} preview={preview} />
      )}
      {(s.phase === "voice_tip" || s.phase === "login_tip" || s.phase === "custom_tip") && (
        <TipCard s={s} lang={lang} refs={stableRefs} />
      )}
      {s.phase === "text_progress" && <TextProgressCard s={s} lang={lang} refs={stableRefs} />}
      {interactive && (
        <CopyCards
          cards={s.copyCards}
          browseIndex={s.browseIndex}
          lang={lang}
          onCopyFront={() => controller.copyFront()}
          onCopyAll={() => controller.copyAll()}
          onDismiss={() => controller.dismiss()}
        />
      )}
    </div>
  );
}

const CARD_PHASE_CLASS: Partial<Record<OverlayState["phase"], string>> = {
  processing: "shimmer",
  result: "glow",
  flying: "fly",
};

function statusText(s: OverlayState, lang: UiLanguage): string {
  if (s.phase === "recording") return t("listening", lang);
  if (s.phase === "locked") return t("lockedRelease", lang);
  return t("processing", lang) + "...";
}

interface CardProps {
  s: OverlayState;
  lang: UiLanguage;
  refs: Refs;
}

function RecordingCard({ s, lang, refs, committed, preview }: CardProps & { committed: string; preview: string }) {
  const mode = s.displayMode;
  const classes = ["overlay-card", CARD_PHASE_CLASS[s.phase] ?? "", "mode-" + mode.replace("_", "-")].filter(Boolean);
  const width = mode === "status_only" ? undefined : s.cardWidth;
  const touchpad = s.phase === "recording" && (s.triggerSource ?? "").startsWith("touchpad_");
  return (
    <div className="overlay-stack">
      <div ref={refs.card} className={classes.join(" ")} style={{ width }} data-testid="overlay-card">
        <span className={`status-dot dot-${s.phase}`} aria-hidden="true" />
        {mode === "status_only" ? (
          <StatusOnly s={s} lang={lang} />
        ) : (
          <LiveText s={s} lang={lang} refs={refs} committed={committed} preview={preview} />
        )}
      </div>
      {touchpad && (
        <div className="gesture-hint">
          <span aria-hidden="true">↓</span> {t("gestureHintCancel", lang)} <span aria-hidden="true">·</span>{" "}
          {t("gestureHintRelease", lang)}
        </div>
      )}
    </div>
  );
}

function StatusOnly({ s, lang }: { s: OverlayState; lang: UiLanguage }) {
  const done = s.phase === "processing" || s.phase === "result" || s.phase === "flying";
  const label = done
    ? t("processing", lang) + "..."
    : s.phase === "locked"
      ? "\u{1F512} " + t("lockedTapStop", lang)
      : t("listening", lang);
  return (
    <div className="status-only">
      <span className="status-label">{label}</span>
      {done ? (
        <span className="processing-dots" aria-hidden="true">
          <i />
          <i />
          <i />
        </span>
      ) : (
        <span className="waveform" aria-hidden="true">
          {waveformBars(s.smoothedLevel).map((h, i) => (
            <i key={i} style={{ height: `${h.toFixed(1)}px`, animationDelay: `${40 * i}ms` }} />
          ))}
        </span>
      )}
    </div>
  );
}

function LiveText({ s, lang, refs, committed, preview }: CardProps & { committed: string; preview: string }) {
  const hasText = committed !== "" || preview !== "";
  const caret = hasText && (s.phase === "recording" || s.phase === "locked");
  const gap = needsJoinSpace(committed, preview) ? " " : "";
  const content = hasText ? (
    <>
      <span className="committed">{committed + gap}</span>
      <span className="preview">{preview}</span>
      {caret && <span className="caret">|</span>}
    </>
  ) : (
    <span className="status-text">{statusText(s, lang)}</span>
  );
  if (s.displayMode === "multi_line") {
    return (
      <div className="live-text multi" ref={refs.track}>
        {content}
        <span className="measure" ref={refs.measure} aria-hidden="true">
          {hasText ? committed + gap + preview : statusText(s, lang)}
        </span>
      </div>
    );
  }
  return (
    <div className="live-track" ref={refs.track}>
      <div className="live-line" style={{ transform: `translateX(${-s.scrollOffset}px)` }}>
        {content}
      </div>
    </div>
  );
}

function TipCard({ s, lang, refs }: CardProps) {
  const kindClass =
    s.phase === "custom_tip" ? `custom-tip-card custom-tip-${s.tipKind}` : s.phase === "login_tip" ? "login-tip-card" : "voice-tip-card";
  const text =
    s.phase === "voice_tip"
      ? t("voiceTipOverlay", lang).replace("{trigger}", () => s.tipTrigger)
      : s.phase === "login_tip"
        ? t("loginTipOverlay", lang)
        : shownText(s.tipMessage);
  const icon = s.phase === "voice_tip" ? "mic" : s.phase === "login_tip" ? "person" : "alert";
  return (
    <div className="tip-root" ref={refs.tipRoot}>
      <div className={`tip-card ${kindClass}`} ref={refs.tipCard} role="status">
        <Icon name={icon} />
        <span className="tip-text">{text}</span>
      </div>
    </div>
  );
}

function TextProgressCard({ s, lang, refs }: CardProps) {
  return (
    <div className="text-progress-root" ref={refs.progressRoot}>
      <div className="text-progress-card" ref={refs.progressCard} role="status">
        <div className="text-progress-head">
          <span className="progress-dot" aria-hidden="true" />
          <span className="text-progress-title">
            {t(s.textAction === "polish" ? "polishingText" : "translatingText", lang)}
          </span>
        </div>
        <div className="text-progress-subtitle">{t("textProcessWait", lang)}</div>
        <div className="progress-track" aria-hidden="true">
          <div className="progress-bar" />
        </div>
      </div>
    </div>
  );
}

function Icon({ name }: { name: "mic" | "person" | "alert" }) {
  const paths = {
    mic: "M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM5 11a7 7 0 0 0 14 0M12 18v3",
    person: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0",
    alert: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7v6M12 16.5v.5",
  } as const;
  return (
    <svg className="tip-icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path d={paths[name]} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}
