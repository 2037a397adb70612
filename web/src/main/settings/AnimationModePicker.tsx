// The overlay's display mode, each option with a small moving preview of
// what the overlay shows while recording.
import { t, type UiLanguage } from "../../i18n";
import type { VoiceInputAnimationMode } from "../../native/types";

const MODES: ReadonlyArray<[VoiceInputAnimationMode, string]> = [
  ["multi_line", "voiceInputAnimationModeMultiLine"],
  ["single_line", "voiceInputAnimationModeSingleLine"],
  ["status_only", "voiceInputAnimationModeStatusOnly"],
];

const WAVE_HEIGHTS = [7, 11, 15, 10, 8];

function Preview({ mode, lang }: { mode: VoiceInputAnimationMode; lang: UiLanguage }) {
  if (mode === "multi_line") {
    return (
      <div className="mode-preview mode-preview-lines">
        {[88, 74, 92].map((w, i) => (
          <span key={w} className="mu-ani-line" style={{ width: `${w}%`, animationDelay: `${[0, 220, 420][i]}ms` }} />
        ))}
      </div>
    );
  }
  if (mode === "single_line") {
    return (
      <div className="mode-preview mode-preview-pill">
        <span className="mode-preview-dot" />
        <span className="mode-preview-track"><span className="mu-ani-scroll-text">{t("speechAppearHint", lang)}</span></span>
      </div>
    );
  }
  return (
    <div className="mode-preview mode-preview-status">
      <span className="mode-preview-label">{t("listening", lang)}</span>
      <span className="mode-preview-wave">
        {WAVE_HEIGHTS.map((h, i) => (
          <span key={i} className="mu-ani-wave" style={{ height: `${h}px`, animationDelay: `${i * 105}ms` }} />
        ))}
      </span>
    </div>
  );
}

export function AnimationModePicker(props: {
  value: VoiceInputAnimationMode;
  lang: UiLanguage;
  onChange(mode: VoiceInputAnimationMode): void;
}) {
  const { lang } = props;
  return (
    <div className="mode-picker" role="radiogroup" aria-label={t("voiceInputAnimation", lang)}>
      {MODES.map(([mode, key]) => {
        const selected = mode === props.value;
        return (
          <button key={mode} type="button" role="radio" aria-checked={selected} data-mode={mode}
            className="mode-card mu-panel" data-selected={selected ? "1" : "0"} onClick={() => props.onChange(mode)}>
            <Preview mode={mode} lang={lang} />
            <span className="mode-card-title">{t(key, lang)}{selected && <span className="mode-card-check"> ✓</span>}</span>
            <span className="mode-card-desc">{t(key + "Desc", lang)}</span>
          </button>
        );
      })}
    </div>
  );
}
