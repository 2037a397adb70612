// The page-side end of native events. The native shell installs the same hub
// at document start (so events sent before the bundle runs are kept); outside
// the app (tests, a plain browser) this module installs it.

export interface Hub {
  label: string;
  dispatch(event: string, payload: unknown): void;
  subscribe(event: string, fn: (payload: unknown) => void): number;
  unsubscribe(id: number): void;
  channel(id: number, message: unknown): void;
  registerChannel(id: number, fn: (message: unknown) => void): void;
}

declare global {
  interface Window {
    __qv?: Hub;
  }
}

export function createHub(label = ""): Hub {
  const handlers = new Map<number, { event: string; fn: (payload: unknown) => void }>();
  const pending = new Map<string, unknown[]>();
  const channels = new Map<number, (message: unknown) => void>();
  let next = 1;
  return {
    label,
    dispatch(event, payload) {
      let delivered = false;
      for (const h of [...handlers.values()]) {
        if (h.event === event) {
          delivered = true;
          try {
            h.fn(payload);
          } catch (e) {
            console.error(e);
          }
        }
      }
      // Kept until the first listener of this event arrives.
      if (!delivered) {
        const queue = pending.get(event) ?? [];
        queue.push(payload);
        pending.set(event, queue);
      }
    },
    subscribe(event, fn) {
      const id = next++;
      handlers.set(id, { event, fn });
      const queued = pending.get(event);
      if (queued) {
        pending.delete(event);
        for (const p of queued) fn(p);
      }
      return id;
    },
    unsubscribe(id) {
      handlers.delete(id);
    },
    channel(id, message) {
      channels.get(id)?.(message);
    },
    registerChannel(id, fn) {
      channels.set(id, fn);
    },
  };
}

export function hub(): Hub {
  if (!window.__qv) window.__qv = createHub();
  return window.__qv;
}
