// The main window's store and sign-in session, made once per page load and
// handed to every view below the root.
import { createContext, useContext } from "react";
import type { MainWindow } from "./mainWindow";

export const MainWindowContext = createContext<MainWindow | null>(null);

export function useMainWindow(): MainWindow {
  const w = useContext(MainWindowContext);
  if (!w) throw new Error("useMainWindow used outside the main window");
  return w;
}
