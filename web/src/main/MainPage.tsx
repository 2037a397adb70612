// Placeholder of the main window until the real views land: shows the
// product name, asks the program to show the window once it is drawn, and
// keeps the sign-in token that a deep link delivers.
import { useEffect, useState } from "react";
import { showMainWindow, updateAuthState } from "../native/api";
import { appVersion, listen } from "../native/bridge";
import { reportError } from "../native/report";
import { detectUiLanguage } from "../i18n";
import { UpdateBanner } from "./update/UpdateBanner";

export function MainPage() {
  const [version, setVersion] = useState("");
  const [signedIn, setSignedIn] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  useEffect(() => {
    const unlisteners: Array<Promise<() => void>> = [];
    unlisteners.push(
      listen<string>("auth_callback", (token) => {
        setSignedIn(true);
        updateAuthState(true, token).catch((e) => reportError("update_auth_state failed:", e));
      }),
    );
    unlisteners.push(listen("open_settings", () => setSettingsOpen(true)));
    appVersion()
      .then(setVersion)
      .catch(() => setVersion("0.0.0"));
    showMainWindow().catch((e) => reportError("show_main_window failed:", e));
    return () => {
      for (const u of unlisteners) u.then((f) => f());
    };
  }, []);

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
