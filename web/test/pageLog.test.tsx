// A page's warnings and errors reach the program's log through log_frontend:
// console lines, the crash boundary, unhandled rejections and uncaught errors.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CrashReportProvider } from "../src/lib/CrashReportProvider";
import { forwardPageLog } from "../src/lib/pageLog";
import { setTransport } from "../src/native/bridge";
import { programTransport } from "./support/programTransport";

let logged: string[];
let restore: () => void;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  logged = [];
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  setTransport(programTransport("main", (m) => void (m.cmd === "log_frontend" && logged.push(m.args.message as string))));
  restore = forwardPageLog();
});
afterEach(() => {
  restore();
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

function Thrower(): never {
  throw new Error("the view broke");
}

const settle = () => act(async () => {});

describe("page log", () => {
  it.each([
    { name: "a warning", cause: () => console.warn("[History] loading failed:", new Error("503")), line: "[warn] [History] loading failed: 503" },
    { name: "an error", cause: () => console.error("[Overlay] clipboard write failed:", "denied"), line: "[error] [Overlay] clipboard write failed: denied" },
    { name: "a crash in rendering", cause: () => void render(<CrashReportProvider><Thrower /></CrashReportProvider>), line: "[error] [crash] render" },
    {
      name: "an unhandled rejection",
      cause: () => {
        render(<CrashReportProvider><p>fine</p></CrashReportProvider>);
        window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("nobody caught me") }));
      },
      line: "[error] [crash] unhandled rejection nobody caught me",
    },
    {
      name: "an uncaught error",
      cause: () => window.dispatchEvent(new ErrorEvent("error", { error: new Error("thrown in a timer"), message: "thrown in a timer" })),
      line: "[error] uncaught: thrown in a timer",
    },
  ])("$name reaches the program's log", async ({ cause, line }) => {
    cause(); // render() acts on its own, so the boundary's listener is in place before the event
    await settle();
    expect(logged.some((l) => l.startsWith(line))).toBe(true);
  });

  it("a log that cannot be sent is dropped without another line", async () => {
    setTransport(programTransport("main", () => Promise.reject(new Error("bridge gone"))));
    console.warn("first");
    await settle();
    expect(warn.mock.calls).toEqual([["first"]]);
  });
});
