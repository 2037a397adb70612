// The microphone priority list: rows from the stored preferences, their
// labels, the enable guard and the drag arithmetic.
import { SYSTEM_DEFAULT_DEVICE } from "../../store/settings";
import type { AudioDevice } from "../../native/types";

export interface MicRow {
  device_id: string;
  enabled: boolean;
  [field: string]: unknown;
}

const isRow = (v: unknown): v is MicRow =>
  typeof v === "object" && v !== null && typeof (v as MicRow).device_id === "string";

export function micRows(preferences: unknown): MicRow[] {
  if (!Array.isArray(preferences)) return [{ device_id: SYSTEM_DEFAULT_DEVICE, enabled: true }];
  return preferences.filter(isRow).map((p) => ({ ...p, enabled: p.enabled === true }));
}

export interface MicLabel {
  label: string;
  isSystemDefault: boolean;
}

export function micLabel(id: string, devices: AudioDevice[], systemDefaultText: string): MicLabel {
  if (id === SYSTEM_DEFAULT_DEVICE) {
    const current = devices.find((d) => d.is_default === true);
    return { label: current ? `${systemDefaultText} (${current.name})` : systemDefaultText, isSystemDefault: true };
  }
  return { label: devices.find((d) => d.id === id)?.name ?? id, isSystemDefault: false };
}

// The list with one row switched, or null when that would leave none enabled.
export function toggleMic(rows: MicRow[], index: number): MicRow[] | null {
  const next = rows.map((r, i) => (i === index ? { ...r, enabled: !r.enabled } : r));
  return next.some((r) => r.enabled) ? next : null;
}

export const noMicEnabled = (rows: MicRow[]) => rows.length > 0 && rows.every((r) => !r.enabled);

// Where a row dragged by `offset` pixels lands: whole row pitches, halves
// rounded upward (Math.round), kept inside the list.
export function dragTarget(start: number, offset: number, pitch: number, count: number): number {
  if (!(pitch > 0) || count <= 0) return start;
  const target = start + Math.round(offset / pitch);
  return Math.min(count - 1, Math.max(0, target));
}

export function moveRow<T>(rows: T[], from: number, to: number): T[] {
  const next = rows.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// How far a row that is not dragged slides while another is: one pitch
// toward the dragged row's start when it lies between the start and target.
export function slideOffset(index: number, start: number, target: number, pitch: number): number {
  if (start < target && index > start && index <= target) return -pitch;
  if (start > target && index < start && index >= target) return pitch;
  return 0;
}
