// Test entry for the browser tests: the history or glossary page (by the
// address's #fragment) inside the real main-window services, shown once the
// sign-in restore has finished, as the settings view does.
import { createRoot } from "react-dom/client";
import { MainWindowContext } from "../../src/main/context";
import { createMainWindow } from "../../src/main/mainWindow";
import { GlossarySection } from "../../src/main/glossary/GlossarySection";
import { HistorySection } from "../../src/main/history/HistorySection";
import { useSelected } from "../../src/store/observable";
import "../../src/styles/app.css";

const main = createMainWindow();
void main.connect();

function Sections() {
  const loading = useSelected(main.auth, (a) => a.isLoading);
  if (loading) return null;
  return (
    <MainWindowContext.Provider value={main}>
      <main className="app-shell" style={{ padding: 24 }}>
        {location.hash === "#glossary" ? <GlossarySection /> : <HistorySection />}
      </main>
    </MainWindowContext.Provider>
  );
}

createRoot(document.getElementById("root")!).render(<Sections />);
