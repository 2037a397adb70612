// The status pill (microphone missing, or the recording state) and the
// connection icon beside it.
import type { RecordingState } from "../../store/appStore";
import { Icon, Spinner } from "../icons";
import { useText } from "../useAuth";

function pill(state: RecordingState, hasMic: boolean, unreachable: boolean): { key: string; tone: string; mark: "ping" | "spin" | null } {
  if (!hasMic) return { key: "micNotAvailable", tone: "red", mark: null };
  if (state === "recording") return { key: "recording", tone: "amber", mark: "ping" };
  if (state === "processing") return { key: "processing", tone: "amber", mark: "spin" };
  if (state === "injecting") return { key: "injecting", tone: "sage", mark: "spin" };
  // Not ready while the service cannot be reached.
  if (unreachable) return { key: "serviceUnreachable", tone: "red", mark: null };
  return { key: "ready", tone: "sage", mark: null };
}

function connectionTone(connection: string): string {
  if (connection === "connected") return "sage";
  if (connection === "connecting" || connection === "reconnecting") return "amber";
  if (connection === "failed") return "red";
  return "grey";
}

export function StatusBadge({ state, hasMic, connection, unreachable = false }: { state: RecordingState; hasMic: boolean; connection: string; unreachable?: boolean }) {
  const t = useText();
  const p = pill(state, hasMic, unreachable);
  const tone = connectionTone(connection);
  return (
    <div className="status-bar">
      <span className={"status-pill tone-" + p.tone} data-status={p.key}>
        {p.mark === "ping" && <span className="ping-dot" aria-hidden="true" />}
        {p.mark === "spin" && <Spinner size={12} />}
        {t(p.key)}
      </span>
      <span className={"connection-icon tone-" + tone} data-connection={connection} title={connection}>
        {tone === "amber" ? <Spinner size={14} /> : <Icon name="wifi" size={16} />}
      </span>
    </div>
  );
}
