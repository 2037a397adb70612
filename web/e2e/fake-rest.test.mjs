// The fake REST service itself, since other tests trust it: the token check,
// paging, encoded ids, the glossary limit, injected failures and the control
// endpoints a child-process user needs.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { GLOSSARY_LIMIT, startFakeRest } from "./fake-rest.mjs";

const AUTH = { Authorization: "Bearer tk", "Content-Type": "application/json" };

describe("fake REST service", () => {
  let fake;
  const call = async (method, path, body, headers = AUTH) => {
    const r = await fetch(fake.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    return { status: r.status, body: text ? JSON.parse(text) : undefined };
  };
  before(async () => {
    fake = await startFakeRest({ token: "tk", history: Array.from({ length: 25 }, (_, i) => ({ id: `h${i}`, rawText: `text ${i}` })) });
  });
  after(() => fake.close());

  it("refuses a missing or wrong token and logs who asked", async () => {
    assert.equal((await call("GET", "/api/glossary", undefined, {})).status, 401);
    assert.equal((await call("GET", "/api/glossary", undefined, { Authorization: "Bearer other" })).status, 401);
    assert.equal((await call("GET", "/api/glossary")).status, 200);
    assert.deepEqual(fake.state.requests.slice(-3).map((r) => r.authorized), [false, false, true]);
  });

  it("pages the history newest first and deletes one item or all", async () => {
    const p1 = await call("GET", "/api/user/usage?page=1&size=20");
    assert.deepEqual([p1.body.content.map((i) => i.id), p1.body.totalPages, p1.body.number, p1.body.historyDays], [["h20", "h21", "h22", "h23", "h24"], 2, 1, 7]);
    assert.equal((await call("DELETE", "/api/user/usage/h3")).status, 204);
    assert.equal((await call("DELETE", "/api/user/usage/h3")).status, 404);
    assert.deepEqual((await call("DELETE", "/api/user/usage")).body, { deleted: 24 });
    assert.equal(fake.state.history.length, 0);
  });

  it("addresses glossary ids by their encoded form and keeps the term limit", async () => {
    fake.addGlossary([{ id: "a/b?c", target_term: "Quillvox" }]);
    assert.equal((await call("PUT", "/api/glossary/a/b?c", { target_term: "X", source_term: "", enabled: true })).status, 404);
    const put = await call("PUT", "/api/glossary/" + encodeURIComponent("a/b?c"), { target_term: "Quillvox", source_term: "quill box", enabled: false });
    assert.deepEqual(put.body, { id: "a/b?c", target_term: "Quillvox", source_term: "quill box", enabled: false, source: "manual" });
    assert.equal((await call("POST", "/api/glossary", { target_term: " ", source_term: "", enabled: true })).status, 400);
    fake.addGlossary(Array.from({ length: GLOSSARY_LIMIT - 1 }, (_, i) => ({ target_term: `t${i}` })));
    const full = await call("POST", "/api/glossary", { target_term: "one more", source_term: "one more", enabled: true });
    assert.equal(full.status, 409);
    assert.equal(fake.state.glossary.length, GLOSSARY_LIMIT);
    assert.equal((await call("DELETE", "/api/glossary/" + encodeURIComponent("a/b?c"))).status, 204);
  });

  it("fails matching requests as told, a given number of times", async () => {
    fake.fail({ method: "GET", path: "/api/glossary", status: 500, body: { message: "database down" }, times: 1 });
    assert.deepEqual(await call("GET", "/api/glossary"), { status: 500, body: { message: "database down" } });
    assert.equal((await call("GET", "/api/glossary")).status, 200);
  });

  it("answers CORS preflights and the token refresh", async () => {
    const pre = await fetch(fake.url + "/api/glossary", { method: "OPTIONS" });
    assert.equal(pre.status, 204);
    assert.match(pre.headers.get("access-control-allow-headers"), /Authorization/);
    assert.equal((await call("POST", "/api/auth/refresh", { refreshToken: "nope" }, {})).status, 401);
    assert.equal((await call("POST", "/api/auth/refresh", { refreshToken: "test-refresh" }, {})).body.token, "tk");
  });
});

describe("fake REST service as a program", () => {
  it("prints its address, takes transcripts over HTTP and stops on SIGTERM", async () => {
    const script = fileURLToPath(new URL("./fake-rest.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, "--token", "cli"], { stdio: ["ignore", "pipe", "inherit"] });
    try {
      const [line] = await once(createInterface({ input: child.stdout }), "line");
      const { url } = JSON.parse(line);
      await fetch(url + "/__fake/usage", { method: "POST", body: JSON.stringify({ id: "x1", refinedText: "hello from the test" }) });
      const page = await (await fetch(url + "/api/user/usage?page=0&size=20", { headers: { Authorization: "Bearer cli" } })).json();
      assert.deepEqual(page.content.map((i) => i.refinedText), ["hello from the test"]);
    } finally {
      child.kill("SIGTERM");
    }
    const [code] = await once(child, "exit");
    assert.equal(code, 0);
  });
});
