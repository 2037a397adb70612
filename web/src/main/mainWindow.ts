// The main window's services, made once per page load: the state store, the
// sign-in session over auth.json, and their wiring to the program's events.
import * as api from "../native/api";
import { listen, Store, emit } from "../native/bridge";
import { hub } from "../native/hub";
import { openExternal } from "../lib/links";
import { DEFAULT_BACKEND_URL, mayCarryToken } from "../lib/rest";
import { createAppStore } from "../store/appStore";
import { defaultEventPorts, registerNativeEvents } from "../store/nativeEvents";
import { createAuthSession, EXPIRY_CHECK_INTERVAL_MS, type AuthPorts } from "../auth/authSession";
import { AUTH_REQUEST_TIMEOUT_MS, mapUser } from "../auth/refresh";
import type { AuthUser } from "../auth/tokens";

declare const __QV_WEBSITE_URL__: string;

// The product website: sign-in, terms, privacy and the phone-app pages.
export const WEBSITE_URL = __QV_WEBSITE_URL__;

const AUTH_FILE = "auth.json";
// Events of views that mount after the wiring (the root's settings switch, the
// update prompts once the splash has gone): held until their first listener.
const LATER_EVENTS = ["open_settings", "update_available", "update_installed", "update_ready_to_restart", "force_update_required"];

async function backendUrl(): Promise<string> {
  try {
    const url = await api.getBackendUrl();
    return typeof url === "string" && url ? url.replace(/\/+$/, "") : DEFAULT_BACKEND_URL;
  } catch {
    return DEFAULT_BACKEND_URL;
  }
}

// Opened on first use; a failure to open is retried by the next use.
function lazyAuthFile(): AuthPorts["store"] {
  let opened: Promise<Store> | null = null;
  const file = () => (opened ??= Store.load(AUTH_FILE).catch((e) => {
    opened = null;
    throw e;
  }));
  return {
    get: async <T,>(key: string) => (await file()).get<T>(key),
    set: async (key, value) => (await file()).set(key, value),
    delete: async (key) => (await file()).delete(key),
    save: async () => (await file()).save(),
  };
}

async function fetchProfile(token: string): Promise<AuthUser | null> {
  const url = (await backendUrl()) + "/api/user/profile";
  if (!mayCarryToken(url)) return null;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), AUTH_REQUEST_TIMEOUT_MS);
  try {
    const reply = await fetch(url, { headers: { Authorization: "Bearer " + token }, signal: abort.signal });
    if (!reply.ok) {
      console.warn("[Auth] Profile endpoint returned", reply.status);
      return null;
    }
    return mapUser(await reply.json()) ?? null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function createMainWindow() {
  const store = createAppStore();
  const auth = createAuthSession({
    store: lazyAuthFile(),
    baseUrl: backendUrl,
    fetch: (url, init) => fetch(url, init),
    log: (m) => console.warn(m),
    now: () => Date.now(),
    updateAuthState: (signedIn, token) => api.updateAuthState(signedIn, token),
    fetchProfile,
    startAuthCallbackServer: api.startAuthCallbackServer,
    openUrl: async (url) => {
      if (!(await openExternal(url))) throw new Error("the sign-in page could not be opened");
    },
    websiteUrl: WEBSITE_URL,
    askToSignIn: () => {
      emit("show_login_tip").catch(() => {});
      api.showMainWindow().catch(() => {});
    },
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  });

  // Registers everything; the answer removes it again. Safe to call again after.
  async function connect(): Promise<() => void> {
    const offs: Array<() => void> = [];
    offs.push(await listen<unknown>("auth_callback", (p) => void auth.onCallback(p)));
    offs.push(await listen<{ server_reachable?: boolean }>("auth_token_invalid", (p) => void auth.onTokenInvalid(p?.server_reachable === true)));
    offs.push(await registerNativeEvents(store, defaultEventPorts(() => auth.get().token !== null), api.getAppState));
    hub().ready(LATER_EVENTS);
    const expiryCheck = setInterval(() => void auth.checkExpiry(), EXPIRY_CHECK_INTERVAL_MS);
    offs.push(() => clearInterval(expiryCheck));
    void auth.restore();
    void store.actions.initializeApp();
    return () => offs.forEach((off) => off());
  }

  return { store, auth, connect };
}

export type MainWindow = ReturnType<typeof createMainWindow>;
