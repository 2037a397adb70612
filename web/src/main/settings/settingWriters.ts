// The two writers the settings pages use. Both go through the store's one
// serial settings queue; the delayed one waits until a control has been
// still for a moment (one timer for every key: a new call replaces any
// pending one, whose promise then answers false).
import type { Settings } from "../../native/types";

export const DEBOUNCE_MS = 300;
export const THEME_TRANSITION_MS = 350;

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
}

export const browserTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

export type Write = (partial: Partial<Settings>) => Promise<boolean>;

export interface SettingWriters {
  updateSetting(key: string, value: unknown): Promise<boolean>;
  updateDebouncedSetting(key: string, value: unknown): Promise<boolean>;
}

export function createSettingWriters(write: Write, timers: Timers = browserTimers): SettingWriters {
  let pending: { timer: unknown; settle(ok: boolean): void } | null = null;
  return {
    updateSetting: (key, value) => write({ [key]: value }),
    updateDebouncedSetting(key, value) {
      if (pending) {
        timers.clear(pending.timer);
        pending.settle(false);
      }
      return new Promise<boolean>((resolve) => {
        const timer = timers.set(() => {
          pending = null;
          write({ [key]: value }).then(resolve, () => resolve(false));
        }, DEBOUNCE_MS);
        pending = { timer, settle: resolve };
      });
    },
  };
}

// Colours cross-fade while the theme changes, not only where the new class lands.
export async function writeTheme(write: Write, theme: "light" | "dark", root: Element, timers: Timers = browserTimers) {
  root.classList.add("theme-transition");
  timers.set(() => root.classList.remove("theme-transition"), THEME_TRANSITION_MS);
  return write({ theme });
}
