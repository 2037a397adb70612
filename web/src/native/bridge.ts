// The native bridge: the only way the pages reach the program. Commands and
// shell operations go through one message handler with reply; events arrive
// through the hub. A transport can be replaced for tests with setTransport.
import { hub } from "./hub";

export type Transport = (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>;

interface WebkitHandlers {
  webkit?: { messageHandlers?: { qv?: { postMessage(message: unknown): Promise<unknown> } } };
}

const webkitTransport: Transport = (message) => {
  const handler = (window as unknown as WebkitHandlers).webkit?.messageHandlers?.qv;
  if (!handler) return Promise.reject(new Error("native bridge unavailable"));
  // Through JSON, so a channel travels as its id (toJSON) and nothing that
  // cannot be cloned reaches the message handler.
  return handler.postMessage(JSON.parse(JSON.stringify(message)));
};

let transport: Transport = webkitTransport;

export function setTransport(t: Transport | null): void {
  transport = t ?? webkitTransport;
}

function toError(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === "string" ? e : JSON.stringify(e));
}

// Invokes a command by name with one argument object (camelCase keys).
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport({ cmd, args })) as T;
  } catch (e) {
    throw toError(e);
  }
}

export type Unlisten = () => void;

export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const h = hub();
  const id = h.subscribe(event, (p) => handler(p as T));
  return () => h.unsubscribe(id);
}

// Emits to every window (the sender included).
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("shell:emit", { event, payload: payload ?? null });
}

let nextChannel = 1;
// A stream of messages from one command (the download progress channel).
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor() {
    this.id = nextChannel++;
    hub().registerChannel(this.id, (m) => this.onmessage(m as T));
  }
  toJSON(): { __qvChannel: number } {
    return { __qvChannel: this.id };
  }
}

export interface Monitor {
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

export const currentWindow = {
  label: (): string => hub().label,
  isVisible: () => invoke<boolean>("shell:window_is_visible"),
  show: () => invoke<void>("shell:window_show"),
  hide: () => invoke<void>("shell:window_hide"),
  setFocus: () => invoke<void>("shell:window_set_focus"),
  setSize: (width: number, height: number) => invoke<void>("shell:window_set_size", { width, height }),
  setPosition: (x: number, y: number) => invoke<void>("shell:window_set_position", { x, y }),
};

export const currentMonitor = () => invoke<Monitor | null>("shell:current_monitor");
export const appVersion = () => invoke<string>("shell:app_version");
// The operating system and processor the program was built for.
export const platformInfo = () => invoke<{ os: string; arch: string }>("shell:platform_info");
// Only the system's name ("macos", "linux", …); null for an answer without one.
export const platformOs = () => platformInfo().then((p) => (typeof p?.os === "string" ? p.os : null));
export const openUrl = (url: string) => invoke<void>("shell:open_url", { url });

// The key-value store; the program serves exactly "auth.json".
export class Store {
  constructor(readonly path: string) {}
  static async load(path: string): Promise<Store> {
    await invoke("shell:store_load", { path });
    return new Store(path);
  }
  get<T = unknown>(key: string) {
    return invoke<T | null>("shell:store_get", { path: this.path, key });
  }
  set(key: string, value: unknown) {
    return invoke<void>("shell:store_set", { path: this.path, key, value });
  }
  delete(key: string) {
    return invoke<boolean>("shell:store_delete", { path: this.path, key });
  }
  save() {
    return invoke<void>("shell:store_save", { path: this.path });
  }
}
