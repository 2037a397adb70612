// Test entry for the browser tests until the main page mounts the settings
// view: the real settings view inside the real main-window services, shown
// once the sign-in restore has finished, as the main page does.
import { createRoot } from "react-dom/client";
import { MainWindowContext } from "../../src/main/context";
import { createMainWindow } from "../../src/main/mainWindow";
import { SettingsView } from "../../src/main/settings/SettingsView";
import { useSelected } from "../../src/store/observable";
import "../../src/styles/app.css";

const main = createMainWindow();
void main.connect();

function Settings() {
  const loading = useSelected(main.auth, (a) => a.isLoading);
  if (loading) return null;
  return (
    <MainWindowContext.Provider value={main}>
      <main className="app-shell">
        <SettingsView onClose={() => {}} />
      </main>
    </MainWindowContext.Provider>
  );
}

createRoot(document.getElementById("root")!).render(<Settings />);
