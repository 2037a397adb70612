// A stand-in for the program as the overlay sees it: records every call,
// answers from fields the test sets, and delivers events to the listeners.
import type { OverlayNative } from "../../src/overlay/OverlayController";
import type { AppStateSnapshot, Settings } from "../../src/native/types";
import { refusal } from "./programTransport";

export class FakeOverlayNative implements OverlayNative {
  calls: Array<[string, ...unknown[]]> = [];
  logs: string[] = [];
  clipboard: string[] = [];
  recordingState = "Idle";
  appStateFails = false;
  settings: Settings = { voice_input_animation_mode: "single_line" };
  os: string | null = "macos";
  visible = false;
  // Own-window operations the program grants but that fail (a window gone);
  // what the program refuses to the overlay is refused regardless.
  failOwnWindowOps = false;
  // When set, current_monitor answers only once the test resolves it.
  monitorGate: Promise<void> | null = null;
  clipboardFails = false;
  monitor = { position: { x: 0, y: 0 }, size: { width: 2560, height: 1440 }, scaleFactor: 2 };
  private handlers = new Map<string, (payload: unknown) => void>();

  private record<T>(name: string, args: unknown[], value: T): Promise<T> {
    this.calls.push([name, ...args]);
    return Promise.resolve(value);
  }
  private refusable(name: string, args: unknown[]): Promise<null> {
    this.calls.push([name, ...args]);
    const why = refusal("overlay", "shell:" + name);
    if (why !== null) return Promise.reject(new Error(why));
    return this.failOwnWindowOps ? Promise.reject(new Error("window operation failed")) : Promise.resolve(null);
  }

  emit(event: string, payload?: unknown) {
    this.handlers.get(event)?.(payload);
  }
  names(): string[] {
    return this.calls.map((c) => c[0]);
  }

  showOverlay = () => {
    this.visible = true;
    return this.record("show_overlay", [], null);
  };
  ensureOverlayVisible = () => this.record("ensure_overlay_visible", [], null);
  hideOverlay = () => {
    this.visible = false;
    return this.record("hide_overlay", [], null);
  };
  setOverlayInteractive = (on: boolean) => this.record("set_overlay_interactive", [on], null);
  getAppState = () => {
    this.calls.push(["get_app_state"]);
    if (this.appStateFails) return Promise.reject(new Error("no answer"));
    return Promise.resolve({ recording_state: this.recordingState } as AppStateSnapshot);
  };
  getSettings = () => this.record("get_settings", [], this.settings);
  platformOs = () => this.record("shell:platform_info", [], this.os);
  logFrontend = (m: string) => {
    this.logs.push(m);
    return this.record("log_frontend", [m], null);
  };
  windowIsVisible = () => this.record("window_is_visible", [], this.visible);
  windowShow = () => this.refusable("window_show", []);
  windowHide = () => this.refusable("window_hide", []);
  windowSetSize = (w: number, h: number) => this.refusable("window_set_size", [w, h]);
  windowSetPosition = (x: number, y: number) => this.refusable("window_set_position", [x, y]);
  currentMonitor = async () => {
    const answer = this.record("current_monitor", [], this.monitor);
    if (this.monitorGate) await this.monitorGate;
    return answer;
  };
  writeClipboard = (text: string) => {
    this.calls.push(["clipboard", text]);
    if (this.clipboardFails) return Promise.reject(new Error("denied"));
    this.clipboard.push(text);
    return Promise.resolve();
  };
  listenersReady = () => void this.calls.push(["listeners_ready"]);
  listen = (event: string, handler: (payload: unknown) => void) => {
    this.handlers.set(event, handler);
    return Promise.resolve(() => this.handlers.delete(event));
  };
}
