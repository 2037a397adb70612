// The big record button: its look and caption follow the recording state.
import type { RecordingState } from "../../store/appStore";
import { Icon, Spinner } from "../icons";
import { useText } from "../useAuth";
import { isBusy, recordCaption } from "./homeLogic";

export function RecordButton({ state, onPress }: { state: RecordingState; onPress(): void }) {
  const t = useText();
  const caption = recordCaption(state);
  const label = t(caption.key) + (caption.ellipsis ? "..." : "");
  const busy = isBusy(state);
  const recording = state === "recording";
  return (
    <div className="record-button-wrap">
      <button
        type="button"
        className={"record-button" + (recording ? " recording recording-pulse" : busy ? " busy" : "")}
        aria-label={label}
        disabled={busy}
        onClick={onPress}
      >
        {recording && <span className="record-halo" aria-hidden="true" />}
        {busy ? <Spinner size={26} /> : <Icon name={recording ? "stop" : "mic"} size={30} />}
      </button>
      <span className="record-caption">{label}</span>
    </div>
  );
}
