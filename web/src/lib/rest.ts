// The service's REST client. Every request asks the program for the base
// address (no caching), sends the client headers and maps a failed reply to
// a message the views can show. A request whose reply (headers and body) has
// not arrived after REQUEST_TIMEOUT_MS is ended, so no view waits for ever.
import { getBackendUrl } from "../native/api";
import { appVersion, platformInfo } from "../native/bridge";

declare const __QV_DEFAULT_BACKEND_URL__: string;
// A build setting (config/app_context.json), used when the program cannot answer.
export const DEFAULT_BACKEND_URL = __QV_DEFAULT_BACKEND_URL__;
export const REQUEST_TIMEOUT_MS = 15000;
export const TOKEN_WITHHELD = "plain http to a remote address: sign-in token withheld";

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export function httpStatusMessage(status: number): string {
  if (status === 401) return "用户名或密码错误";
  if (status === 403) return "无权访问";
  if (status === 404) return "请求的资源不存在";
  if (status >= 500) return "服务器繁忙，请稍后重试";
  return "出现了一些问题，请稍后重试";
}

// A bearer token travels only over https or to this machine.
export function mayCarryToken(url: string): boolean {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.protocol === "https:") return true;
  if (u.protocol !== "http:") return false;
  const host = u.hostname.replace(/^\[|\]$/g, "");
  return host === "localhost" || host === "::1" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

let versionHeader: Promise<string> | null = null;
let platformHeaders: Promise<{ platform: string; arch: string }> | null = null;

// For tests: forget the cached version and platform.
export function resetRestCache(): void {
  versionHeader = null;
  platformHeaders = null;
}

function version(): Promise<string> {
  versionHeader ??= appVersion().then(
    (v) => (typeof v === "string" && v ? v : "0.0.0"),
    () => "0.0.0",
  );
  return versionHeader;
}

// From the program, which knows what it was built for; the browser's own
// texts are only the fall-back (a user agent often names the wrong processor).
function browserPlatform(): { platform: string; arch: string } {
  const nav = globalThis.navigator;
  const text = nav?.platform ?? "";
  const os = text.includes("Mac") ? "macos" : text.includes("Win") ? "windows" : "linux";
  const ua = nav?.userAgent ?? "";
  return { platform: os, arch: /arm64|aarch64/.test(ua) ? "arm64" : "x86_64" };
}

// An answer without both texts counts as none (a thrown error here would be
// cached and fail every later request).
function platform(): Promise<{ platform: string; arch: string }> {
  platformHeaders ??= platformInfo().then(
    (p) => (typeof p?.os === "string" && typeof p?.arch === "string" ? { platform: p.os, arch: p.arch } : browserPlatform()),
    browserPlatform,
  );
  return platformHeaders;
}

export async function backendBaseUrl(): Promise<string> {
  try {
    const url = await getBackendUrl();
    return typeof url === "string" && url ? url.replace(/\/+$/, "") : DEFAULT_BACKEND_URL;
  } catch {
    return DEFAULT_BACKEND_URL;
  }
}

export interface RestRequest {
  path: string;
  method?: string;
  token?: string | null;
  body?: unknown;
}

async function errorMessage(reply: Response): Promise<string> {
  let text = "";
  try {
    text = await reply.text();
  } catch {
    text = "";
  }
  try {
    const parsed: unknown = JSON.parse(text);
    const message = (parsed as { message?: unknown } | null)?.message;
    if (typeof message === "string" && message) return message;
  } catch {
    // not JSON: the status text below
  }
  return httpStatusMessage(reply.status);
}

async function clientHeaders(): Promise<Record<string, string>> {
  const p = await platform();
  return { "X-QV-Client": "desktop", "X-QV-Version": await version(), "X-QV-Platform": p.platform, "X-QV-Arch": p.arch };
}

async function send(req: RestRequest, withClientHeaders = true): Promise<Response> {
  const url = (await backendBaseUrl()) + req.path;
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    ...(withClientHeaders ? await clientHeaders() : {}),
  };
  if (req.token) {
    if (!mayCarryToken(url)) throw new Error(TOKEN_WITHHELD);
    headers.Authorization = "Bearer " + req.token;
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error(`request timed out after ${REQUEST_TIMEOUT_MS} ms`)), REQUEST_TIMEOUT_MS);
  try {
    const reply = await fetch(url, {
      method: req.method ?? "GET",
      headers,
      body: req.body === undefined ? undefined : JSON.stringify(req.body),
      signal: abort.signal,
    });
    // The limit covers the body too: it is read here, under the same signal,
    // so a reply that stalls after its headers cannot hang its caller.
    const body = await reply.arrayBuffer();
    const empty = reply.status === 204 || reply.status === 205 || reply.status === 304;
    return new Response(empty ? null : body, { status: reply.status, statusText: reply.statusText, headers: reply.headers });
  } finally {
    clearTimeout(timer);
  }
}

async function parse<T>(reply: Response): Promise<T | undefined> {
  if (reply.status === 204) return undefined;
  return (await reply.json()) as T;
}

// The reply itself, whatever its status, for callers that word their own
// errors. Sends only Content-Type and Authorization (no client headers).
export function backendRequest(req: RestRequest): Promise<Response> {
  return send(req, false);
}

export async function backendFetch<T = unknown>(req: RestRequest): Promise<T | undefined> {
  const reply = await send(req);
  if (!reply.ok) throw new Error(await errorMessage(reply));
  return parse<T>(reply);
}

export async function backendFetchWithStatus<T = unknown>(req: RestRequest): Promise<T | undefined> {
  const reply = await send(req);
  if (!reply.ok) throw new ApiError(await errorMessage(reply), reply.status);
  return parse<T>(reply);
}
