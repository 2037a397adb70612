// The user's sign-in as the main window holds it: the tokens in auth.json,
// the restore at start, browser sign-in, the callback, refreshes (all through
// one shared request), sign-out, and keeping the program told through
// update_auth_state. Token texts are never logged.
import { createObservable } from "../store/observable";
import { refreshAuthToken, singleFlight, type AuthFileStore, type RefreshPorts, type RefreshResult } from "./refresh";
import { decodeJwtPayload, emptyUser, isTokenExpired, refreshDelayMs, userFromToken, type AuthUser } from "./tokens";

// How often a held token is looked at, and how close to its expiry it is renewed.
export const EXPIRY_CHECK_INTERVAL_MS = 300_000;
const PROACTIVE_REFRESH_WINDOW_S = 300;

export interface AuthState {
  token: string | null;
  user: AuthUser | null;
  isLoading: boolean;
}

export interface AuthPorts extends RefreshPorts {
  store: AuthFileStore & { set(key: string, value: unknown): Promise<unknown> };
  now(): number;
  updateAuthState(isSignedIn: boolean, token?: string | null): Promise<unknown>;
  fetchProfile(token: string): Promise<AuthUser | null>;
  startAuthCallbackServer(): Promise<number>;
  openUrl(url: string): Promise<unknown>;
  websiteUrl: string;
  askToSignIn(): void; // the login tip, then the main window forward
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
}

export type Provider = "google" | "apple" | "email";

export function parseCallbackPayload(payload: unknown): { token: string; refreshToken?: string } | null {
  if (typeof payload !== "string" || !payload) return null;
  try {
    const parsed: unknown = JSON.parse(payload);
    if (typeof parsed === "object" && parsed !== null && typeof (parsed as { token?: unknown }).token === "string") {
      const p = parsed as { token: string; refreshToken?: unknown };
      return { token: p.token, refreshToken: typeof p.refreshToken === "string" ? p.refreshToken : undefined };
    }
  } catch {
    // a deep link's plain token
  }
  return { token: payload };
}

export function createAuthSession(ports: AuthPorts) {
  const state = createObservable<AuthState>({ token: null, user: null, isLoading: true });
  const refresh = singleFlight(() => refreshAuthToken(ports));
  let scheduled: unknown = null;
  let synced: string | null | undefined;

  const log = (m: string, e?: unknown) => ports.log(e === undefined ? m : `${m} ${e instanceof Error ? e.message : "failed"}`);
  const saveAuth = async (token: string, user: AuthUser, refreshToken?: string) => {
    try {
      await ports.store.set("token", token);
      await ports.store.set("user", user);
      if (refreshToken) await ports.store.set("refreshToken", refreshToken);
      await ports.store.save();
    } catch (e) {
      log("[Auth] Failed to save auth:", e);
    }
  };
  const clearAuth = async () => {
    try {
      for (const key of ["token", "refreshToken", "user"]) await ports.store.delete(key);
      await ports.store.save();
    } catch (e) {
      log("[Auth] Failed to clear auth:", e);
    }
  };
  const adopt = async (r: RefreshResult) => {
    const user = r.user ?? userFromToken(r.token) ?? emptyUser();
    state.set({ token: r.token, user });
    await saveAuth(r.token, user, r.refreshToken);
  };
  const refreshProfile = (token: string, refreshToken?: string) =>
    ports.fetchProfile(token).then(
      (p) => {
        if (p && state.get().token === token) {
          state.set({ user: p });
          void saveAuth(token, p, refreshToken);
        }
        return p;
      },
      () => null,
    );

  // The program hears of every change of the held token, and one refresh is
  // scheduled for it.
  const syncNative = () => {
    const token = state.get().token;
    if (token === synced) return;
    synced = token;
    if (scheduled !== null) ports.clearTimer(scheduled);
    scheduled = null;
    ports.updateAuthState(token !== null, token).catch(() => {});
    const delay = token ? refreshDelayMs(token, ports.now()) : null;
    if (delay === null) return;
    scheduled = ports.setTimer(async () => {
      scheduled = null;
      const r = await refresh();
      if (r && state.get().token === token) await adopt(r);
      else if (!r) log("[Auth] Scheduled token refresh failed");
    }, delay);
  };
  state.subscribe(syncNative);

  const session = {
    ...state,
    refresh,

    async restore() {
      try {
        const token = await ports.store.get<string>("token");
        if (!token) return;
        if (isTokenExpired(token, ports.now())) return await restoreExpired(token);
        const stored = await ports.store.get<AuthUser>("user");
        state.set({ token, user: stored ?? userFromToken(token) ?? emptyUser() });
        void refreshProfile(token);
      } catch (e) {
        log("[Auth] Error loading saved auth:", e);
      } finally {
        state.set({ isLoading: false });
        syncNative();
      }
    },

    async onCallback(payload: unknown) {
      const parsed = parseCallbackPayload(payload);
      if (!parsed) return;
      const decoded = userFromToken(parsed.token) ?? emptyUser();
      state.set({ token: parsed.token, user: decoded });
      const profile = await refreshProfile(parsed.token, parsed.refreshToken);
      if (!profile) await saveAuth(parsed.token, decoded, parsed.refreshToken);
      state.set({ isLoading: false });
    },

    async signOut() {
      state.set({ token: null, user: null });
      await clearAuth();
    },

    async getToken(): Promise<string | null> {
      const token = state.get().token;
      if (!token || !isTokenExpired(token, ports.now())) return token;
      const r = await refresh();
      if (!r) {
        log("[Auth] Token refresh failed");
        return state.get().token;
      }
      if (state.get().token === token) await adopt(r);
      return r.token;
    },

    // The periodic look at the held token: renewed while less than five
    // minutes of it are left.
    async checkExpiry() {
      const token = state.get().token;
      const exp = token ? decodeJwtPayload(token)?.exp : undefined;
      if (typeof exp !== "number") return;
      const left = exp - ports.now() / 1000;
      if (!(left > 0 && left < PROACTIVE_REFRESH_WINDOW_S)) return;
      log(`[Auth] Token expires in ${Math.round(left)}s — proactive refresh`);
      const r = await refresh();
      if (!r) return log("[Auth] Proactive token refresh failed");
      if (state.get().token === token) await adopt(r);
    },

    async onTokenInvalid(serverReachable: boolean) {
      const r = await refresh();
      if (r) return adopt(r);
      if (!serverReachable && (await ports.store.get("refreshToken").catch(() => null))) return;
      await session.signOut();
      ports.askToSignIn();
    },

    async startBrowserSignIn(provider: Provider, uiLanguage: unknown) {
      let port: number | null = null;
      try {
        port = await ports.startAuthCallbackServer();
      } catch (e) {
        log("Failed to start auth callback server:", e);
      }
      const lang = uiLanguage === "zh" ? "zh" : "en";
      const base = ports.websiteUrl.replace(/\/+$/, "");
      const url = `${base}/${lang}/auth/desktop?provider=${encodeURIComponent(provider)}` + (port ? `&callback_port=${port}` : "");
      await ports.openUrl(url).catch((e) => log("[Auth] Failed to open the sign-in page:", e));
    },
  };

  async function restoreExpired(token: string) {
    log("[Auth] Saved token expired — attempting refresh");
    const r = await refresh();
    if (r) {
      await adopt(r);
      void refreshProfile(r.token);
      return;
    }
    if (await ports.store.get("refreshToken")) {
      log("[Auth] Token refresh failed but refresh token still on disk — assuming network not yet ready, preserving auth for retry");
      const stored = await ports.store.get<AuthUser>("user");
      state.set({ token, user: stored ?? userFromToken(token) ?? emptyUser() });
      return;
    }
    await clearAuth();
  }

  return session;
}

export type AuthSession = ReturnType<typeof createAuthSession>;
