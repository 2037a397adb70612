import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAuthSession, type AuthPorts } from "../src/auth/authSession";

const b64url = (o: unknown) => btoa(JSON.stringify(o)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const jwt = (claims: Record<string, unknown>) => `h.${b64url(claims)}.s`;
const NOW = 1_800_000_000_000;
const S = NOW / 1000;

let file: Record<string, unknown>;
let told: Array<[boolean, string | null | undefined]>;
let asked: number;
let logs: string[];
let refreshReply: () => Promise<Response>;
let refreshes: number;
let ports: AuthPorts;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  file = {};
  told = [];
  asked = 0;
  logs = [];
  refreshes = 0;
  refreshReply = async () => new Response(JSON.stringify({ token: jwt({ sub: "u2", iat: S, exp: S + 3600 }), refreshToken: "r2" }), { status: 200 });
  ports = {
    store: {
      get: async <T,>(k: string) => (file[k] ?? null) as T | null,
      set: async (k, v) => void (file[k] = v),
      delete: async (k) => delete file[k],
      save: async () => undefined,
    },
    baseUrl: async () => "https://api.example.test",
    fetch: () => {
      refreshes++;
      return refreshReply();
    },
    log: (m) => logs.push(m),
    now: () => Date.now(),
    updateAuthState: async (signedIn, token) => void told.push([signedIn, token]),
    fetchProfile: async () => null,
    startAuthCallbackServer: async () => 40123,
    openUrl: vi.fn(async () => undefined),
    websiteUrl: "https://www.example.test/",
    askToSignIn: () => void asked++,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  };
});
afterEach(() => vi.useRealTimers());

describe("sign-in", () => {
  it("a bare-token callback signs in without a refresh token and tells the program", async () => {
    const s = createAuthSession(ports);
    await s.restore();
    const token = jwt({ sub: "u1", exp: S + 3600, iat: S });
    await s.onCallback(token);
    expect(s.get()).toMatchObject({ token, user: { id: "u1" }, isLoading: false });
    expect(file).toEqual({ token, user: expect.objectContaining({ id: "u1" }) });
    expect(told).toEqual([[false, null], [true, token]]);
    expect(logs.join()).not.toContain(token);
  });

  it("the browser page gets the loopback port and the language; without a server it opens without one", async () => {
    const s = createAuthSession(ports);
    await s.startBrowserSignIn("google", "zh");
    ports.startAuthCallbackServer = async () => Promise.reject(new Error("bind failed"));
    await s.startBrowserSignIn("email", "fr");
    expect(vi.mocked(ports.openUrl).mock.calls.map((c) => c[0])).toEqual([
      "https://www.example.test/zh/auth/desktop?provider=google&callback_port=40123",
      "https://www.example.test/en/auth/desktop?provider=email",
    ]);
  });
});

describe("restore", () => {
  it("a token 30 s from expiry is refreshed at once; a 401 signs out and clears auth.json", async () => {
    file = { token: jwt({ exp: S + 30 }), refreshToken: "r1", user: { id: "u1" } };
    refreshReply = async () => new Response("{}", { status: 401 });
    const s = createAuthSession(ports);
    await s.restore();
    expect(refreshes).toBe(1);
    expect(s.get()).toMatchObject({ token: null, isLoading: false });
    expect(file).toEqual({});
  });

  it("an expired token whose refresh cannot reach the service stays signed in for a retry", async () => {
    const old = jwt({ exp: S - 10 });
    file = { token: old, refreshToken: "r1" };
    refreshReply = () => Promise.reject(new TypeError("offline"));
    const s = createAuthSession(ports);
    await s.restore();
    expect(s.get().token).toBe(old);
    expect(file.refreshToken).toBe("r1");
  });
});

describe("refreshes", () => {
  it("the scheduled refresh fires with a fifth of the life left and shares its request with getToken", async () => {
    const s = createAuthSession(ports);
    await s.onCallback(JSON.stringify({ token: jwt({ iat: S, exp: S + 3600 }), refreshToken: "r1" }));
    await vi.advanceTimersByTimeAsync(2880_000 - 1);
    expect(refreshes).toBe(0);
    let release!: () => void;
    refreshReply = () => new Promise((r) => (release = () => r(new Response(JSON.stringify({ token: jwt({ iat: S + 2880, exp: S + 6480 }) }), { status: 200 }))));
    await vi.advanceTimersByTimeAsync(1);
    vi.setSystemTime(NOW + 3560_000); // the held token is now within its last minute
    const viaGetToken = s.getToken();
    release();
    const token = await viaGetToken;
    expect(refreshes).toBe(1);
    expect(s.get().token).toBe(token);
    expect(told.at(-1)).toEqual([true, token]);
  });

  it.each([
    [true, "r1", null, 1],
    [false, "r1", "kept", 0],
    [false, undefined, null, 1],
  ])("token invalid, service reachable %s, refresh token %s: sign-in %s", async (reachable, refreshToken, kept, asks) => {
    const s = createAuthSession(ports);
    await s.onCallback(jwt({ iat: S, exp: S + 3600 }));
    if (refreshToken) file.refreshToken = refreshToken;
    refreshReply = () => Promise.reject(new TypeError("offline"));
    await s.onTokenInvalid(reachable);
    expect(s.get().token === null ? null : "kept").toBe(kept);
    expect(asked).toBe(asks);
  });

  it.each([
    [240, 1],
    [400, 0],
    [-10, 0],
  ])("the periodic check with %i s of life left refreshes %i time(s)", async (left, expected) => {
    const s = createAuthSession(ports);
    await s.onCallback(JSON.stringify({ token: jwt({ exp: S + left }), refreshToken: "r1" }));
    await s.checkExpiry();
    expect(refreshes).toBe(expected);
    if (expected) expect(told.at(-1)).toEqual([true, s.get().token]);
    if (expected) expect(logs).toContain(`[Auth] Token expires in ${left}s — proactive refresh`);
  });
});
