import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../src/native/bridge";
import {
  ApiError,
  DEFAULT_BACKEND_URL,
  REQUEST_TIMEOUT_MS,
  TOKEN_WITHHELD,
  backendFetch,
  backendFetchWithStatus,
  httpStatusMessage,
  mayCarryToken,
  resetRestCache,
} from "../src/lib/rest";
import { programTransport } from "./support/programTransport";

interface Sent {
  url: string;
  init: RequestInit;
}
let sent: Sent[];
let native: Record<string, unknown>;

function reply(status: number, body: string | null) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return new Response(body, { status });
    }),
  );
}

beforeEach(() => {
  sent = [];
  native = { get_backend_url: "http://127.0.0.1:8787/", "shell:app_version": "1.2.3", "shell:platform_info": { os: "linux", arch: "arm64" } };
  resetRestCache();
  setTransport(programTransport("main", async ({ cmd }) => {
    if (!(cmd in native)) throw new Error(`Command ${cmd} not found`);
    return native[cmd];
  }));
});
afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("replies", () => {
  it.each([
    ["409 with a JSON message", 409, '{"message":"limit reached"}', "limit reached"],
    ["502 with an HTML body", 502, "<html>bad gateway</html>", "服务器繁忙，请稍后重试"],
    ["401 with an empty body", 401, "", "用户名或密码错误"],
    ["418 with JSON but no message", 418, '{"error":1}', "出现了一些问题，请稍后重试"],
  ])("%s fails with ApiError and the right message", async (_n, status, body, message) => {
    reply(status, body);
    const e = await backendFetchWithStatus({ path: "/api/glossary" }).catch((x: ApiError) => x);
    expect(e).toBeInstanceOf(ApiError);
    expect([(e as ApiError).name, (e as ApiError).status, (e as ApiError).message]).toEqual(["ApiError", status, message]);
    const plain = await backendFetch({ path: "/api/glossary" }).catch((x: Error) => x);
    expect([plain instanceof ApiError, (plain as Error).message]).toEqual([false, message]);
  });

  it("204 yields no value and parses nothing", async () => {
    reply(204, null);
    await expect(backendFetch({ path: "/api/user/usage", method: "DELETE" })).resolves.toBeUndefined();
  });

  it.each([
    [403, "无权访问"],
    [404, "请求的资源不存在"],
    [500, "服务器繁忙，请稍后重试"],
    [503, "服务器繁忙，请稍后重试"],
  ])("status %s reads %s", (status, text) => {
    expect(httpStatusMessage(status)).toBe(text);
  });
});

describe("requests", () => {
  it("send the client headers, the JSON body and the token", async () => {
    reply(200, '{"ok":true}');
    await expect(backendFetch({ path: "/api/glossary", method: "POST", token: "tok", body: { a: 1 } })).resolves.toEqual({ ok: true });
    expect(sent[0].url).toBe("http://127.0.0.1:8787/api/glossary");
    expect(sent[0].init.method).toBe("POST");
    expect(sent[0].init.body).toBe('{"a":1}');
    expect(sent[0].init.headers).toEqual({
      "Content-Type": "application/json",
      "X-QV-Client": "desktop",
      "X-QV-Version": "1.2.3",
      "X-QV-Platform": "linux",
      "X-QV-Arch": "arm64",
      Authorization: "Bearer tok",
    });
  });

  it("fall back to version 0.0.0 and the built-in address when the program cannot answer", async () => {
    native = {};
    reply(200, "{}");
    await backendFetch({ path: "/api/x" });
    expect(sent[0].url).toBe(DEFAULT_BACKEND_URL + "/api/x");
    const headers = sent[0].init.headers as Record<string, string>;
    expect(headers["X-QV-Version"]).toBe("0.0.0");
    expect(headers.Authorization).toBeUndefined();
  });

  it("still send requests when the program's platform answer is empty", async () => {
    native["shell:platform_info"] = null;
    reply(200, "{}");
    await backendFetch({ path: "/api/x" });
    const headers = sent[0].init.headers as Record<string, string>;
    expect([headers["X-QV-Platform"], headers["X-QV-Arch"]]).toEqual(["linux", "x86_64"]);
  });

  it("never send a token in clear to a remote host", async () => {
    native.get_backend_url = "http://192.0.2.7:8080";
    reply(200, "{}");
    await expect(backendFetch({ path: "/api/x", token: "secret" })).rejects.toThrow(TOKEN_WITHHELD);
    expect(sent).toHaveLength(0);
  });

  it.each([
    ["https://api.quillvox.example", true],
    ["http://localhost:3000", true],
    ["http://127.9.0.1", true],
    ["http://[::1]:8080", true],
    ["http://127.0.0.1.evil.example", false],
    ["http://api.quillvox.example", false],
    ["ftp://127.0.0.1", false],
    ["not a url", false],
  ])("a token may go to %s: %s", (url, ok) => {
    expect(mayCarryToken(url)).toBe(ok);
  });

  // The limit covers the whole reply: headers that never come, and a body
  // that stalls after the headers (as a real fetch, the stub ends the body
  // when the request is aborted).
  it.each([
    { name: "headers never come", body: null, call: backendFetch },
    { name: "the body stalls", body: '{"content": [', call: backendFetch },
    { name: "an error body stalls", body: '{"message": "par', status: 500, call: backendFetchWithStatus },
  ])("end a request whose $name", async ({ body, status, call }) => {
    vi.useFakeTimers();
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((resolve, reject) => {
            const signal = init.signal!;
            signal.addEventListener("abort", () => reject(signal.reason));
            if (body === null) return;
            const stream = new ReadableStream<Uint8Array>({
              start(c) {
                c.enqueue(new TextEncoder().encode(body));
                signal.addEventListener("abort", () => c.error(signal.reason));
              },
            });
            resolve(new Response(stream, { status: status ?? 200 }));
          }),
      ),
    );
    let settled: unknown = "still waiting";
    void call({ path: "/api/slow" }).then(
      (v) => (settled = v),
      (e: Error) => (settled = e),
    );
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS + 1);
    expect(settled).toBeInstanceOf(Error);
    expect((settled as Error).message).toMatch(/timed out/);
  });
});
