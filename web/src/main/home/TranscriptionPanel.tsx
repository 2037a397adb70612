// The live transcript: hints while empty, a listening or processing state,
// then the text (refined part in full colour, draft part dimmed, a caret
// while it is not final). Scrolls to the end whenever the text changes.
import { useEffect, useRef } from "react";
import { Icon, Spinner } from "../icons";
import { useText } from "../useAuth";
import { needsJoinSpace } from "../../lib/joinText";

export interface TranscriptProps {
  text: string;
  refined: string;
  draft: string;
  isFinal: boolean;
  processing: boolean;
  recording: boolean;
  textMode: boolean;
}

const Dots = () => (
  <span className="bounce-dots" aria-hidden="true">
    <span />
    <span />
    <span />
  </span>
);

export function TranscriptionPanel(p: TranscriptProps) {
  const t = useText();
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => end.current?.scrollIntoView?.({ block: "end" }), [p.text, p.refined, p.draft]);
  const live = t(p.textMode ? "transcribing" : "listening");
  if (!p.text && !p.processing && !p.recording) {
    return (
      <div className="transcript transcript-empty" data-state="empty">
        <p>{t("startRecordingHint")}</p>
        <p className="transcript-hint">{t("speechAppearHint")}</p>
      </div>
    );
  }
  if (!p.text && p.recording) {
    return (
      <div className="transcript transcript-waiting" data-state="listening">
        <Icon name="mic" size={28} className="pulse-mic" />
        <span>{live}</span>
        <Dots />
      </div>
    );
  }
  if (!p.text) {
    return (
      <div className="transcript transcript-waiting" data-state="processing">
        <Spinner size={22} />
        <span>{t("processing")}...</span>
      </div>
    );
  }
  const pill = p.isFinal ? t("final") : p.recording ? live : p.processing ? t("processing") : t("listening");
  const split = p.refined !== "" || p.draft !== "";
  const caret = p.isFinal ? null : <span className="transcript-caret">|</span>;
  return (
    <div className="transcript" data-state={p.isFinal ? "final" : "live"}>
      <div className="transcript-head">
        <span className="mu-pill">{pill}</span>
        {!p.isFinal && <Dots />}
      </div>
      <div className="transcript-text">
        {split ? (
          <>
            <span className="transcript-refined">{p.refined}</span>
            {needsJoinSpace(p.refined, p.draft) && " "}
            <span className="transcript-draft">{p.draft}</span>
          </>
        ) : (
          <span>{p.text}</span>
        )}
        {caret}
        <div ref={end} />
      </div>
    </div>
  );
}
