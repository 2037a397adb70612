import { afterEach, describe, expect, it } from "vitest";
import { Channel, Store, emit, invoke, listen, openUrl, setTransport } from "../src/native/bridge";
import { createHub, hub } from "../src/native/hub";

afterEach(() => {
  setTransport(null);
  window.__qv = undefined;
});

describe("invoke", () => {
  it("sends the command with its argument object and answers the reply", async () => {
    const sent: unknown[] = [];
    setTransport(async (m) => {
      sent.push(m);
      return { ok: 1 };
    });
    await expect(invoke("get_settings")).resolves.toEqual({ ok: 1 });
    await invoke("set_launch_at_login", { enabled: true });
    expect(sent).toEqual([
      { cmd: "get_settings", args: {} },
      { cmd: "set_launch_at_login", args: { enabled: true } },
    ]);
  });

  it.each([
    ["a text", "Command x not found", "Command x not found"],
    ["an Error", new Error("boom"), "boom"],
    ["an object", { code: 1 }, '{"code":1}'],
  ])("turns a rejection with %s into an Error", async (_name, rejection, message) => {
    setTransport(() => Promise.reject(rejection));
    await expect(invoke("x")).rejects.toThrow(message);
  });

  it("fails plainly outside the app", async () => {
    await expect(invoke("x")).rejects.toThrow("native bridge unavailable");
  });
});

describe("events", () => {
  it("keeps events that arrive before the first listener", async () => {
    hub().dispatch("auth_callback", "early");
    const seen: unknown[] = [];
    const un = await listen("auth_callback", (p) => seen.push(p));
    hub().dispatch("auth_callback", "late");
    un();
    hub().dispatch("auth_callback", "after");
    expect(seen).toEqual(["early", "late"]);
  });

  it("uses a hub the native side installed first", async () => {
    window.__qv = createHub("overlay");
    const seen: unknown[] = [];
    await listen("x", (p) => seen.push(p));
    window.__qv.dispatch("x", 1);
    expect(seen).toEqual([1]);
  });

  it("emits through the shell operation", async () => {
    const sent: unknown[] = [];
    setTransport(async (m) => sent.push(m));
    await emit("show_login_tip");
    expect(sent).toEqual([{ cmd: "shell:emit", args: { event: "show_login_tip", payload: null } }]);
  });

  it("serialises a channel as its id and delivers its messages", () => {
    const ch = new Channel<{ event: string }>();
    const got: unknown[] = [];
    ch.onmessage = (m) => got.push(m);
    expect(JSON.parse(JSON.stringify({ onEvent: ch }))).toEqual({ onEvent: { __qvChannel: ch.id } });
    hub().channel(ch.id, { event: "Started" });
    expect(got).toEqual([{ event: "Started" }]);
  });
});

describe("shell operations", () => {
  it("store and URL opener name their operation", async () => {
    const sent: Array<{ cmd: string; args: Record<string, unknown> }> = [];
    setTransport(async (m) => {
      sent.push(m);
      return null;
    });
    const s = await Store.load("auth.json");
    await s.set("tokens", { a: 1 });
    await s.save();
    await openUrl("https://quillvox.example/terms");
    expect(sent.map((m) => m.cmd)).toEqual(["shell:store_load", "shell:store_set", "shell:store_save", "shell:open_url"]);
    expect(sent[1].args).toEqual({ path: "auth.json", key: "tokens", value: { a: 1 } });
  });
});
