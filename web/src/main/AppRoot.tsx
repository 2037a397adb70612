// The main window's root: the splash, then a spinner while the sign-in is
// restored, then the welcome screen or the header with the home or settings
// view. Starts the store's and the sign-in's wiring once, applies the theme
// and ends a start-up that the program never answers.
import { useEffect, useState } from "react";
import { listen } from "../native/bridge";
import { reportError } from "../native/report";
import { uiLanguageOf } from "../store/appStore";
import { useSelected } from "../store/observable";
import { DeviceRememberDialog } from "./dialogs/DeviceRememberDialog";
import { Header } from "./Header";
import { HomeView } from "./home/HomeView";
import { SettingsView } from "./settings/SettingsView";
import { SplashScreen } from "./SplashScreen";
import { UpdateBanner } from "./update/UpdateBanner";
import { WelcomeScreen } from "./welcome/WelcomeScreen";
import { useMainWindow } from "./context";
import { useAuth } from "./useAuth";
import { armInitSafety } from "./splash";
import "./main.css";

function useStartUp() {
  const { store, connect } = useMainWindow();
  useEffect(() => {
    let live = true;
    let disconnect: (() => void) | null = null;
    connect().then(
      (off) => (live ? (disconnect = off) : off()),
      (e) => reportError("The main window could not start its wiring:", e),
    );
    const disarm = armInitSafety(() => store.get().isInitialized, () => store.set({ isInitialized: true }));
    return () => {
      live = false;
      disarm();
      disconnect?.();
    };
  }, [store, connect]);
}

function useTheme() {
  const { store } = useMainWindow();
  const dark = useSelected(store, (s) => (s.settings ? s.settings.theme === "dark" : true));
  useEffect(() => {
    document.documentElement.classList.toggle("dark", dark);
  }, [dark]);
}

export function AppRoot() {
  const { store } = useMainWindow();
  const { isSignedIn, isLoading } = useAuth();
  const lang = useSelected(store, uiLanguageOf);
  const [showSettings, setShowSettings] = useState(false);
  const [splashDone, setSplashDone] = useState(false);
  useStartUp();
  useTheme();
  useEffect(() => {
    const off = listen("open_settings", () => setShowSettings(true));
    return () => void off.then((f) => f());
  }, []);

  if (!splashDone) return <SplashScreen onDone={() => setSplashDone(true)} />;
  if (isLoading) {
    return (
      <main className="app-shell app-loading" data-screen="loading">
        <div className="spinner" aria-label="Loading" />
      </main>
    );
  }
  return (
    <main className="app-shell" data-screen={isSignedIn ? (showSettings ? "settings" : "home") : "welcome"}>
      <UpdateBanner lang={lang} />
      {isSignedIn ? (
        <div className="signed-in-layout">
          <DeviceRememberDialog />
          <Header settingsOpen={showSettings} onToggleSettings={() => setShowSettings((v) => !v)} />
          <section className="main-panel mu-panel">
            {showSettings ? <SettingsView onClose={() => setShowSettings(false)} /> : <HomeView />}
          </section>
        </div>
      ) : (
        <WelcomeScreen />
      )}
    </main>
  );
}
