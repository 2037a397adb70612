import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { CrashReportProvider } from "../src/lib/CrashReportProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

let broken = true;
function Page() {
  if (broken) throw new Error("render failed");
  return <p>page</p>;
}

it("shows the fall-back screen on a rendering error and renders again on retry", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const sink = vi.fn();
  const el = document.body.appendChild(document.createElement("div"));
  await act(async () =>
    createRoot(el).render(
      <CrashReportProvider sink={sink}>
        <Page />
      </CrashReportProvider>,
    ),
  );
  expect(el.querySelector("h1")?.textContent).toBe("出现了意外错误");
  expect(el.textContent).toContain("应用遇到了问题，错误已自动上报。请尝试重启应用。");
  expect(sink).toHaveBeenCalledWith(expect.objectContaining({ message: "render failed" }), expect.stringMatching(/^render/));
  broken = false;
  await act(async () => el.querySelector("button")!.click());
  expect(el.textContent).toBe("page");
});
