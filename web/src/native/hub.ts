// The page-side end of native events. The native shell installs the same hub
// at document start (so events sent before the bundle runs are kept); outside
// the app (tests, a plain browser) this module installs it.
//
// Events are held only while the page is starting: until it has registered
// its listeners (`ready`), every event no listener takes waits for the first
// listener of its name; after that, only the events named to `ready` (those a
// view that mounts later listens to) wait for their first listener, and every
// other event no listener takes is dropped. Dictated and pushed text and
// sign-in tokens are thus never kept by a page that does not listen to them.

export interface Hub {
  label: string;
  dispatch(event: string, payload: unknown): void;
  subscribe(event: string, fn: (payload: unknown) => void): number;
  unsubscribe(id: number): void;
  // The page has registered its listeners; `later` names the events of views
  // that mount afterwards.
  ready(later?: string[]): void;
  // The names of the events held for a listener (for tests).
  held(): string[];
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
  // null until the page is ready: every event is held.
  let awaited: Set<string> | null = null;
  let next = 1;
  const listened = (event: string) => [...handlers.values()].some((h) => h.event === event);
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
      if (delivered || (awaited !== null && !awaited.has(event))) return;
      const queue = pending.get(event) ?? [];
      queue.push(payload);
      pending.set(event, queue);
    },
    subscribe(event, fn) {
      const id = next++;
      handlers.set(id, { event, fn });
      awaited?.delete(event);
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
    ready(later = []) {
      awaited = new Set(later.filter((e) => !listened(e)));
      for (const event of [...pending.keys()]) if (!awaited.has(event)) pending.delete(event);
    },
    held() {
      return [...pending.keys()];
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
