// The splash: asks the program to show the window, stays until it has been up
// for 1800 ms and the store is initialised, then fades out.
import { useEffect, useState } from "react";
import { showMainWindow } from "../native/api";
import { currentWindow } from "../native/bridge";
import { reportError } from "../native/report";
import { useMainWindow } from "./context";
import { createSplashTiming } from "./splash";
import { useText } from "./useAuth";

export function SplashScreen({ onDone }: { onDone(): void }) {
  const { store } = useMainWindow();
  const t = useText();
  const [fading, setFading] = useState(false);
  useEffect(() => {
    showMainWindow().catch((e) => {
      reportError("show_main_window failed:", e);
      currentWindow.show().catch((err) => reportError("The main window could not be shown:", err));
    });
    const timing = createSplashTiming(() => setFading(true), onDone);
    timing.initialized(store.get().isInitialized);
    const off = store.subscribe(() => timing.initialized(store.get().isInitialized));
    return () => {
      off();
      timing.dispose();
    };
    // onDone is the root's setter; the splash runs once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);
  return (
    <div className={"splash" + (fading ? " splash-leaving" : "")} data-screen="splash">
      <div className="splash-mark">
        <span className="splash-ring" />
        <span className="splash-ring" />
        <span className="splash-ring" />
        <img className="splash-logo" src="/app-logo.png" alt="" />
      </div>
      <div className="splash-name">Quillvox</div>
      <div className="splash-slogan">{t("welcomeSubtitle")}</div>
    </div>
  );
}
