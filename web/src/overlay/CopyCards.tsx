// The stack of texts that could not be typed: the front card copies its text
// on a click; up to three older cards show as strips above it.
import { t, type UiLanguage } from "../i18n";
import type { CopyCard } from "./OverlayController";
import { shownText } from "./text";

const STRIP_STEPS = [16, 12, 10, 8];
export const MAX_STRIPS = 3;

// Geometry of the strip at depth i (1..3) behind the front card.
export function stripStyle(i: number) {
  const inset = 2 * STRIP_STEPS.slice(0, i).reduce((a, b) => a + b, 0);
  const shade = (base: number) => base + 10 * i;
  return {
    inset,
    height: Math.max(4, 10 - 2 * i),
    radius: Math.max(6, 14 - 2 * i),
    background: `rgb(${shade(30)}, ${shade(32)}, ${shade(36)})`,
    opacity: Math.max(0.4, 1 - 0.15 * i),
  };
}

interface Props {
  cards: CopyCard[];
  browseIndex: number;
  lang: UiLanguage;
  onCopyFront(): void;
  onCopyAll(): void;
  onDismiss(): void;
}

export function CopyCards({ cards, browseIndex, lang, onCopyFront, onCopyAll, onDismiss }: Props) {
  const front = cards[0];
  const depth = Math.min(MAX_STRIPS, cards.length - 1);
  const many = cards.length >= 2;
  return (
    <div className="copy-fallback">
      <div className="copy-stack">
        {Array.from({ length: depth }, (_, k) => {
          const i = depth - k; // deepest first, so the nearest paints last
          const st = stripStyle(i);
          const above = Array.from({ length: i }, (_, j) => stripStyle(j + 1).height).reduce((a, b) => a + b, 0);
          return (
            <div
              key={cards[i].id}
              className="copy-strip"
              data-depth={i}
              style={{
                left: st.inset / 2,
                right: st.inset / 2,
                top: -above,
                height: st.height,
                borderRadius: `${st.radius}px ${st.radius}px 0 0`,
                background: st.background,
                opacity: st.opacity,
              }}
            />
          );
        })}
        <button
          type="button"
          className={`copy-card${front.copied ? " copied" : ""}`}
          onClick={onCopyFront}
          disabled={front.copied}
          data-testid="copy-card"
        >
          {front.copied ? (
            <span className="copied-label">
              <span aria-hidden="true">✓</span> {t("copied", lang)}
            </span>
          ) : (
            <span className="copy-text">{shownText(front.text)}</span>
          )}
        </button>
      </div>
      <div className="copy-actions">
        {many && (
          <span className="copy-counter">
            {browseIndex + 1} / {cards.length}
          </span>
        )}
        {many && (
          <button type="button" className="copy-action" onClick={onCopyAll}>
            {t("copyAll", lang)}
          </button>
        )}
        <button type="button" className="copy-action" onClick={onDismiss}>
          {t("dismiss", lang)}
        </button>
      </div>
      {many && <div className="copy-hint">{lang === "zh" ? "滚轮切换卡片" : "Scroll to browse"}</div>}
    </div>
  );
}
