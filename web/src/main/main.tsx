import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { CrashReportProvider } from "../lib/CrashReportProvider";
import { MainPage } from "./MainPage";
import { forwardPageLog } from "../lib/pageLog";
import "../styles/app.css";

forwardPageLog();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <CrashReportProvider>
      <MainPage />
    </CrashReportProvider>
  </StrictMode>,
);
