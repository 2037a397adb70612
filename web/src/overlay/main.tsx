import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { OverlayView } from "./OverlayView";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <OverlayView />
  </StrictMode>,
);
