import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decodeJwtPayload, isTokenExpired, refreshDelayMs, userFromToken } from "../src/auth/tokens";
import { AUTH_REQUEST_TIMEOUT_MS, refreshAuthToken, singleFlight, type RefreshPorts } from "../src/auth/refresh";

const b64url = (o: unknown) => btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(o)))).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const jwt = (claims: unknown) => `h.${b64url(claims)}.s`;
const T = 1_800_000_000; // seconds

describe("token claims", () => {
  it.each([
    ["two parts", "a.b", null],
    ["four parts", "a.b.c.d", null],
    ["not base64 JSON", "a.%%%.c", null],
    ["an array", `h.${b64url([1])}.s`, null],
    ["claims", jwt({ sub: 42, display_name: "Ann 安" }), { sub: 42, display_name: "Ann 安" }],
  ])("%s", (_name, token, claims) => {
    expect(decodeJwtPayload(token)).toEqual(claims);
  });

  it("the user comes from sub and the name claims", () => {
    expect(userFromToken(jwt({ sub: 7, email: "a@b", display_name: "A" }))).toEqual({ id: "7", email: "a@b", username: null, displayName: "A", avatarUrl: null });
    expect(userFromToken("x.y")).toBeNull();
  });

  it.each([
    ["30 s left counts as expired", jwt({ exp: T + 30 }), true],
    ["61 s left is still valid", jwt({ exp: T + 61 }), false],
    ["no exp", jwt({ iat: T }), true],
    ["undecodable", "a.b", true],
  ])("%s", (_name, token, expired) => {
    expect(isTokenExpired(token, T * 1000)).toBe(expired);
  });
});

describe("refresh schedule", () => {
  it.each([
    ["an hour's token refreshes with a fifth of its life left", jwt({ iat: T, exp: T + 3600 }), T, 2880_000],
    ["30 s of life left waits the minimum minute", jwt({ iat: T - 3570, exp: T + 30 }), T, 60_000],
    ["without iat it refreshes five minutes before expiry, not in a loop", jwt({ exp: T + 3600 }), T, 3300_000],
    ["without iat and nearly expired it waits the minimum minute", jwt({ exp: T + 10 }), T, 60_000],
    ["an iat after exp is ignored", jwt({ iat: T + 9999, exp: T + 3600 }), T, 3300_000],
    ["undecodable claims schedule nothing", "a.b.c.d", T, null],
    ["no exp schedules nothing", jwt({ iat: T }), T, null],
  ])("%s", (_name, token, nowS, delay) => {
    expect(refreshDelayMs(token, nowS * 1000)).toBe(delay);
  });
});

describe("refreshAuthToken", () => {
  let stored: Record<string, unknown>;
  let logs: string[];
  let reply: () => Promise<Response>;
  let requests: Array<{ url: string; body: unknown }>;
  let ports: RefreshPorts;

  beforeEach(() => {
    vi.useFakeTimers();
    stored = { token: "old", refreshToken: "r1", user: { id: "1" } };
    logs = [];
    requests = [];
    reply = async () => new Response(JSON.stringify({ token: "new.tok.en", refreshToken: "r2", user: { userId: 9, display_name: "Z" } }), { status: 200 });
    ports = {
      store: {
        get: async <T,>(k: string) => (stored[k] ?? null) as T | null,
        delete: async (k) => delete stored[k],
        save: async () => undefined,
      },
      baseUrl: async () => "https://api.example.test/",
      fetch: (url, init) => {
        requests.push({ url, body: JSON.parse(String(init.body)) });
        return new Promise((resolve, reject) => {
          init.signal?.addEventListener("abort", () => reject(new Error("aborted")));
          reply().then(resolve, reject);
        });
      },
      log: (m) => logs.push(m),
    };
  });
  afterEach(() => vi.useRealTimers());

  it("answers the new pair and the mapped user", async () => {
    expect(await refreshAuthToken(ports)).toEqual({ token: "new.tok.en", refreshToken: "r2", user: { id: "9", email: null, username: null, displayName: "Z", avatarUrl: null } });
    expect(requests).toEqual([{ url: "https://api.example.test/api/auth/refresh", body: { refreshToken: "r1" } }]);
  });

  it.each([
    ["401 removes only the refresh token", () => Promise.resolve(new Response("{}", { status: 401 })), ["token", "user"]],
    ["garbage keeps everything", () => Promise.resolve(new Response("<html>", { status: 200 })), ["token", "refreshToken", "user"]],
    ["a reply without token keeps everything", () => Promise.resolve(new Response("{}", { status: 200 })), ["token", "refreshToken", "user"]],
    ["a network failure keeps everything", () => Promise.reject(new TypeError("offline")), ["token", "refreshToken", "user"]],
  ])("%s", async (_name, answer, keys) => {
    reply = answer;
    expect(await refreshAuthToken(ports)).toBeNull();
    expect(Object.keys(stored)).toEqual(keys);
    expect(JSON.stringify(logs)).not.toContain("r1");
  });

  it("a reply that never comes is aborted after 8 s and deletes nothing", async () => {
    reply = () => new Promise(() => {});
    const pending = refreshAuthToken(ports);
    await vi.advanceTimersByTimeAsync(AUTH_REQUEST_TIMEOUT_MS);
    expect(await pending).toBeNull();
    expect(stored.refreshToken).toBe("r1");
  });

  it("no stored refresh token sends nothing; a plain-http remote service gets no token", async () => {
    delete stored.refreshToken;
    expect(await refreshAuthToken(ports)).toBeNull();
    stored.refreshToken = "r1";
    ports.baseUrl = async () => "http://api.example.test";
    expect(await refreshAuthToken(ports)).toBeNull();
    expect(requests).toEqual([]);
    expect(stored.refreshToken).toBe("r1");
  });

  it("callers during a refresh share its one request", async () => {
    let release!: () => void;
    reply = () => new Promise<Response>((r) => (release = () => r(new Response(JSON.stringify({ token: "n.e.w" }), { status: 200 }))));
    const refresh = singleFlight(() => refreshAuthToken(ports));
    const a = refresh();
    const b = refresh();
    await vi.advanceTimersByTimeAsync(0);
    release();
    expect((await a)?.token).toBe("n.e.w");
    expect(await b).toBe(await a);
    expect(requests).toHaveLength(1);
    reply = async () => new Response(JSON.stringify({ token: "n.e.x" }), { status: 200 });
    expect((await refresh())?.token).toBe("n.e.x");
    expect(requests).toHaveLength(2);
  });
});
