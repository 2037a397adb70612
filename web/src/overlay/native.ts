// The overlay controller's view of the program, on the production bridge.
import * as api from "../native/api";
import { currentMonitor, currentWindow, invoke, listen, platformOs } from "../native/bridge";
import { hub } from "../native/hub";
import type { OverlayNative } from "./OverlayController";

export const overlayNative: OverlayNative = {
  showOverlay: api.showOverlay,
  ensureOverlayVisible: api.ensureOverlayVisible,
  // Used only when the program refuses the page's own hide.
  hideOverlay: () => invoke<null>("hide_overlay"),
  setOverlayInteractive: api.setOverlayInteractive,
  getAppState: api.getAppState,
  getSettings: api.getSettings,
  platformOs,
  logFrontend: api.logFrontend,
  windowIsVisible: currentWindow.isVisible,
  windowShow: currentWindow.show,
  windowHide: currentWindow.hide,
  windowSetSize: currentWindow.setSize,
  windowSetPosition: currentWindow.setPosition,
  currentMonitor,
  writeClipboard: async (text) => {
    if (!navigator.clipboard) throw new Error("clipboard unavailable");
    await navigator.clipboard.writeText(text);
  },
  listen: (event, handler) => listen(event, handler),
  listenersReady: () => hub().ready(),
};
