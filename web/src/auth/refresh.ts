// Renewing the access token with the refresh token. Whatever asks (the
// start-up restore, getToken, the periodic check, the schedule, the
// program's "token invalid") shares the one request in flight, so a
// rotating refresh token is never spent twice.
import { mayCarryToken, TOKEN_WITHHELD } from "../lib/rest";
import type { AuthUser } from "./tokens";

export const AUTH_REQUEST_TIMEOUT_MS = 8000;

export interface RefreshResult {
  token: string;
  refreshToken?: string;
  user?: AuthUser;
}

export interface AuthFileStore {
  get<T = unknown>(key: string): Promise<T | null>;
  delete(key: string): Promise<unknown>;
  save(): Promise<unknown>;
}

export interface RefreshPorts {
  store: AuthFileStore;
  baseUrl(): Promise<string>;
  fetch(url: string, init: RequestInit): Promise<Response>;
  log(message: string): void;
}

const str = (v: unknown) => (typeof v === "string" ? v : null);

export function mapUser(u: unknown): AuthUser | undefined {
  if (typeof u !== "object" || u === null) return undefined;
  const r = u as Record<string, unknown>;
  const id = r.id ?? r.userId;
  return {
    id: id == null ? "" : String(id),
    email: str(r.email),
    username: str(r.username),
    displayName: str(r.displayName) ?? str(r.display_name),
    avatarUrl: str(r.avatarUrl) ?? str(r.avatar_url),
  };
}

async function postRefresh(ports: RefreshPorts, refreshToken: string): Promise<Response | null> {
  const url = (await ports.baseUrl()).replace(/\/+$/, "") + "/api/auth/refresh";
  if (!mayCarryToken(url)) {
    ports.log(`[Auth] ${TOKEN_WITHHELD}`);
    return null;
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), AUTH_REQUEST_TIMEOUT_MS);
  try {
    return await ports.fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refreshToken }),
      signal: abort.signal,
    });
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// Null on every failure. Only a reply that is not OK removes the stored
// refresh token (the service rejected it); a network failure keeps it.
export async function refreshAuthToken(ports: RefreshPorts): Promise<RefreshResult | null> {
  try {
    const refreshToken = await ports.store.get<string>("refreshToken");
    if (!refreshToken) return null;
    const reply = await postRefresh(ports, refreshToken);
    if (!reply) return null;
    if (!reply.ok) {
      await ports.store.delete("refreshToken");
      await ports.store.save();
      ports.log(`[Auth] Refresh token cleared (server responded with ${reply.status})`);
      return null;
    }
    const body = (await reply.json()) as Record<string, unknown> | null;
    const token = str(body?.token);
    if (!token) return null;
    return { token, refreshToken: str(body?.refreshToken) ?? undefined, user: mapUser(body?.user) };
  } catch (e) {
    ports.log(`[Auth] Token refresh failed: ${e instanceof Error ? e.message : "unreadable reply"}`);
    return null;
  }
}

// Calls made while one is running get that call's answer.
export function singleFlight<T>(run: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  return () => {
    running ??= run().finally(() => {
      running = null;
    });
    return running;
  };
}
