import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import { MainPage } from "../src/main/MainPage";
import { setTransport } from "../src/native/bridge";
import { hub } from "../src/native/hub";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setTransport(null);
  window.__qv = undefined;
  document.body.innerHTML = "";
});

it("asks to be shown, and passes a deep-link token to the program", async () => {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  setTransport(async (m) => {
    calls.push(m);
    if (m.cmd === "shell:app_version") return "1.0.0-beta.17";
    throw "Command " + m.cmd + " not found";
  });
  hub().dispatch("auth_callback", "tok");
  const el = document.createElement("div");
  document.body.appendChild(el);
  await act(async () => createRoot(el).render(<MainPage />));
  expect(calls.map((c) => c.cmd)).toContain("show_main_window");
  expect(calls).toContainEqual({ cmd: "update_auth_state", args: { isSignedIn: true, authToken: "tok" } });
  expect(el.querySelector("main")?.dataset.signedIn).toBe("1");
  expect(el.textContent).toContain("1.0.0-beta.17");
});
