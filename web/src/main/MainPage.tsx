// The main window's page: its store and sign-in session, made once per page
// load, handed to every view below the root.
import { useState } from "react";
import { AppRoot } from "./AppRoot";
import { MainWindowContext } from "./context";
import { createMainWindow, type MainWindow } from "./mainWindow";

let pageWindow: MainWindow | null = null;

export function MainPage({ mainWindow }: { mainWindow?: MainWindow }) {
  const [w] = useState(() => mainWindow ?? (pageWindow ??= createMainWindow()));
  return (
    <MainWindowContext.Provider value={w}>
      <AppRoot />
    </MainWindowContext.Provider>
  );
}
