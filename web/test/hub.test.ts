// The event hub, in both of its forms: the page's module and the copy the
// program installs at document start (read from the program's source). Events
// wait only for a page that has not yet registered its listeners.
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../src/native/bridge";
import { createHub, hub, type Hub } from "../src/native/hub";
import { OverlayController, realClock } from "../src/overlay/OverlayController";
import { overlayNative } from "../src/overlay/native";
import { documentStartHubScript } from "./support/programSource.mjs";
import { programTransport } from "./support/programTransport";

// The document-start copy, run in this test's window as WebKit runs it.
function documentStartHub(): Hub {
  window.__qv = undefined;
  new Function(documentStartHubScript("test"))();
  const h = window.__qv!;
  window.__qv = undefined;
  return h;
}

const TOKEN = JSON.stringify({ token: "eyJ.secret.sig", refreshToken: "r-secret" });

afterEach(() => {
  setTransport(null);
  window.__qv = undefined;
});

describe.each([
  ["the page's hub", () => createHub("test")],
  ["the document-start hub", documentStartHub],
])("%s", (_name, make) => {
  it("keeps what arrives before the page is ready for the first listener", () => {
    const h = make();
    h.dispatch("recording_started", null);
    h.dispatch("transcription", { text: "early" });
    const got: unknown[] = [];
    h.subscribe("transcription", (p) => got.push(p));
    expect(got).toEqual([{ text: "early" }]);
    expect(h.held()).toEqual(["recording_started"]);
  });

  it.each([
    { name: "drops what no listener took once the page is ready", before: ["auth_callback"], later: [], after: ["text_copy_fallback"], held: [] },
    { name: "keeps events of views that mount later until their listener", before: ["update_available"], later: ["update_available"], after: ["force_update_required"], held: ["update_available"] },
    { name: "drops pushed text and tokens after the page is ready", before: [], later: ["open_settings"], after: ["auth_callback", "text_copy_fallback", "transcription"], held: [] },
  ])("$name", ({ before, later, after, held }) => {
    const h = make();
    const got: string[] = [];
    h.subscribe("recording_started", () => got.push("recording_started"));
    for (const e of before) h.dispatch(e, TOKEN);
    h.ready(later);
    for (const e of after) h.dispatch(e, TOKEN);
    expect(h.held()).toEqual(held);
    h.dispatch("recording_started", null);
    expect(got).toEqual(["recording_started"]);
  });

  it("a later view's event is held until its first listener, and dropped once that listener has gone", () => {
    const h = make();
    h.ready(["update_available"]);
    h.dispatch("update_available", { version: "2" });
    const got: unknown[] = [];
    const id = h.subscribe("update_available", (p) => got.push(p));
    expect(got).toEqual([{ version: "2" }]);
    h.unsubscribe(id);
    h.dispatch("update_available", { version: "3" });
    expect(h.held()).toEqual([]);
  });
});

describe("the overlay page", () => {
  it("keeps no sign-in token nor any other event it does not listen to", async () => {
    setTransport(programTransport("overlay", ({ cmd }) => (cmd === "get_app_state" ? { recording_state: "Idle" } : null)));
    hub().dispatch("auth_callback", TOKEN); // before the page has listened
    const c = new OverlayController(overlayNative, realClock, "en");
    await c.start();
    hub().dispatch("auth_callback", TOKEN);
    hub().dispatch("hotkey_translate", null);
    c.stop();
    // A script that listens now finds nothing kept.
    const found: unknown[] = [];
    for (const e of ["auth_callback", "hotkey_translate"]) hub().subscribe(e, (p) => found.push(p));
    expect(found).toEqual([]);
  });
});
