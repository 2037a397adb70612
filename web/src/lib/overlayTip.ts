// Asks the overlay (through an event to every window) to show a short tip.
// The same tip twice within DEDUPE_MS is sent once.
import { emit } from "../native/bridge";

export type TipRequestKind = "info" | "success" | "warning" | "error";

export const DEDUPE_MS = 1200;
export const TIP_MIN_MS = 1200;
export const TIP_MAX_MS = 10000;
export const TIP_DEFAULT_MS = 3600;

export const clampTipDuration = (ms: number) => Math.min(TIP_MAX_MS, Math.max(TIP_MIN_MS, Math.floor(ms)));

export interface TipEmitter {
  show(message: string, kind?: TipRequestKind, durationMs?: number): void;
}

export function createTipEmitter(
  send: (payload: { message: string; kind: string; duration_ms: number }) => Promise<unknown>,
  now: () => number = Date.now,
): TipEmitter {
  let last: { key: string; at: number } | null = null;
  return {
    show(message, kind = "info", durationMs = TIP_DEFAULT_MS) {
      const text = (message ?? "").trim();
      if (!text) return;
      const key = kind + ":" + text;
      const at = now();
      if (last && last.key === key && at - last.at < DEDUPE_MS) return;
      last = { key, at };
      const duration = Number.isFinite(durationMs) ? clampTipDuration(durationMs) : TIP_DEFAULT_MS;
      send({ message: text, kind: kind === "success" ? "info" : kind, duration_ms: duration }).catch(() => {});
    },
  };
}

const pageEmitter = createTipEmitter((payload) => emit("show_overlay_tip", payload));

export function showOverlayTip(message: string, kind: TipRequestKind = "info", durationMs = TIP_DEFAULT_MS): void {
  pageEmitter.show(message, kind, durationMs);
}

export function showLoginTip(): void {
  emit("show_login_tip").catch(() => {});
}
