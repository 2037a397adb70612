// The main window's page until its views land: shows the product name, asks
// the program to show the window once it is drawn, and runs the window's
// store, sign-in session and event wiring.
import { useEffect, useState } from "react";
import { showMainWindow } from "../native/api";
import { appVersion, listen } from "../native/bridge";
import { reportError } from "../native/report";
import { useSelected } from "../store/observable";
import { createMainWindow, type MainWindow } from "./mainWindow";
import { detectUiLanguage } from "../i18n";
import { UpdateBanner } from "./update/UpdateBanner";

export function MainPage({ mainWindow }: { mainWindow?: MainWindow }) {
  const [page] = useState(() => mainWindow ?? createMainWindow());
  const [version, setVersion] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const signedIn = useSelected(page.auth, (s) => s.token !== null);

  useEffect(() => {
    let cancelled = false;
    let disconnect: (() => void) | null = null;
    page.connect().then(
      (off) => (cancelled ? off() : (disconnect = off)),
      (e) => reportError("main window wiring failed:", e),
    );
    const settings = listen("open_settings", () => setSettingsOpen(true));
    appVersion()
      .then(setVersion)
      .catch(() => setVersion("0.0.0"));
    showMainWindow().catch((e) => reportError("show_main_window failed:", e));
    return () => {
      cancelled = true;
      disconnect?.();
      settings.then((f) => f());
    };
  }, [page]);

  return (
    <main className="app-shell" data-signed-in={signedIn ? "1" : "0"}>
      <UpdateBanner lang={detectUiLanguage()} />
      <h1>Quillvox</h1>
      <p className="version">{version}</p>
      {signedIn && <p className="status">Signed in</p>}
      {settingsOpen && <p className="status">Settings</p>}
    </main>
  );
}
