import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { CrashReportProvider } from "../lib/CrashReportProvider";
import { OverlayController } from "./OverlayController";
import { OverlayView } from "./OverlayView";
import { overlayNative } from "./native";
import { forwardPageLog } from "../lib/pageLog";
import "../styles/app.css";
import "./overlay.css";

forwardPageLog();
const controller = new OverlayController(overlayNative);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <CrashReportProvider>
      <OverlayView controller={controller} />
    </CrashReportProvider>
  </StrictMode>,
);
