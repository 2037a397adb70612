// A page's warnings and errors in the program's log: console.warn and
// console.error still write to the console and also go to `log_frontend`, as
// do errors nothing caught (the crash boundary and unhandled rejections write
// through console.error). Installed once by each page's entry.
import { logFrontend } from "../native/api";
import { errorText } from "../native/report";

// A line long enough for a stack's first frames, short enough for a log.
const MAX_LINE = 2000;

type Send = (line: string) => Promise<unknown>;

function line(level: string, args: unknown[]): string {
  const text = `[${level}] ` + args.map((a) => (typeof a === "string" ? a : errorText(a))).join(" ");
  return text.length > MAX_LINE ? text.slice(0, MAX_LINE) + "…" : text;
}

// Returns the function that puts the console back (for tests).
export function forwardPageLog(send: Send = logFrontend, target: EventTarget = window): () => void {
  const original = { warn: console.warn, error: console.error };
  // A failed send is dropped: reporting it would be one more line to send.
  const forward = (level: "warn" | "error", args: unknown[]) => {
    try {
      send(line(level, args)).catch(() => {});
    } catch {
      // the bridge is gone; the console still has the line
    }
  };
  console.warn = (...args: unknown[]) => {
    original.warn.apply(console, args);
    forward("warn", args);
  };
  console.error = (...args: unknown[]) => {
    original.error.apply(console, args);
    forward("error", args);
  };
  const onError = (e: Event) => {
    const event = e as ErrorEvent;
    forward("error", ["uncaught:", event.error ?? event.message]);
  };
  target.addEventListener("error", onError);
  return () => {
    console.warn = original.warn;
    console.error = original.error;
    target.removeEventListener("error", onError);
  };
}
