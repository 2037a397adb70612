// Reading the access token: its claims, its user, whether it has run out,
// and when to refresh it. Pure.

export interface AuthUser {
  id: string;
  email: string | null;
  username: string | null;
  displayName: string | null;
  avatarUrl: string | null;
}

export const emptyUser = (): AuthUser => ({ id: "", email: null, username: null, displayName: null, avatarUrl: null });

export type Claims = Record<string, unknown>;

export function decodeJwtPayload(token: string): Claims | null {
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  try {
    const b64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
    const padded = b64 + "=".repeat((4 - (b64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return typeof claims === "object" && claims !== null && !Array.isArray(claims) ? (claims as Claims) : null;
  } catch {
    return null;
  }
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function userFromToken(token: string): AuthUser | null {
  const c = decodeJwtPayload(token);
  if (!c) return null;
  return { id: c.sub == null ? "" : String(c.sub), email: text(c.email), username: text(c.username), displayName: text(c.display_name), avatarUrl: null };
}

// Counts as expired one minute early, and when it cannot be read.
export function isTokenExpired(token: string, nowMs: number): boolean {
  const exp = decodeJwtPayload(token)?.exp;
  if (typeof exp !== "number") return true;
  return nowMs >= (exp - 60) * 1000;
}

export const MIN_REFRESH_DELAY_MS = 60_000;
// Without an issue time the lifetime is unknown: refresh this long before expiry.
export const REFRESH_BEFORE_EXPIRY_MS = 300_000;

// When a fifth of the token's life is left, never sooner than one minute.
// Null (nothing scheduled) when the claims or their expiry cannot be read.
export function refreshDelayMs(token: string, nowMs: number): number | null {
  const c = decodeJwtPayload(token);
  const exp = c?.exp;
  if (typeof exp !== "number" || !Number.isFinite(exp)) return null;
  const iat = c?.iat;
  const due = typeof iat === "number" && Number.isFinite(iat) && iat < exp ? exp * 1000 - (exp - iat) * 200 : exp * 1000 - REFRESH_BEFORE_EXPIRY_MS;
  return Math.max(due - nowMs, MIN_REFRESH_DELAY_MS);
}
