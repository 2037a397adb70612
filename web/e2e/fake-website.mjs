// A stand-in for the product website and its sign-in REST endpoints, on
// 127.0.0.1, for tests that need a real one (browser tests and the desktop
// tests of the whole program):
//   GET  /{lang}/auth/desktop?provider=P&callback_port=N
//        → 302 to http://127.0.0.1:N/callback?token=…&refresh_token=…
//          (without callback_port: a page with the quillvox:// deep link)
//   POST /api/auth/refresh {refreshToken} → {token, refreshToken, user} or 401
//   GET  /api/user/profile (Bearer)       → the user, or 401
//   GET  /__requests                      → every request seen, for assertions
// Tokens are JWT-shaped (unsigned) and expire in 2100 unless --expires says
// otherwise; refresh tokens rotate. Every reply allows any origin, as the
// pages call it from their own scheme.
//
// As a program: node fake-website.mjs [--port N] [--expires SECONDS]
// prints "listening on <port>" once it accepts connections and runs until
// stdin closes or it gets SIGTERM.
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";

const USER = { id: "user-42", email: "ada@example.test", username: "ada", displayName: "Ada Lovelace", avatarUrl: null };
const FAR_FUTURE = 4102444800; // 2100-01-01

const b64url = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");

export function makeToken(claims) {
  return `${b64url({ alg: "none", typ: "JWT" })}.${b64url(claims)}.c2ln`;
}

function reply(res, status, body, headers = {}) {
  const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
  const type = typeof body === "string" ? "text/html; charset=utf-8" : "application/json";
  res.writeHead(status, {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Headers": "Content-Type, Authorization, X-QV-Client, X-QV-Version, X-QV-Platform, X-QV-Arch",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    ...(text ? { "Content-Type": type } : {}),
    ...headers,
  });
  res.end(text);
}

async function bodyOf(req) {
  let text = "";
  for await (const chunk of req) {
    text += chunk;
    if (text.length > 65536) break;
  }
  try {
    return JSON.parse(text || "null");
  } catch {
    return null;
  }
}

// Resolves to { url, port, requests, issued, close }.
export function startFakeWebsite({ port = 0, expiresAt = FAR_FUTURE } = {}) {
  const requests = [];
  const live = new Set();
  const refreshTokens = new Set();
  let serial = 0;
  const issue = () => {
    serial += 1;
    const token = makeToken({ sub: USER.id, email: USER.email, username: USER.username, display_name: USER.displayName, iat: Math.floor(Date.now() / 1000), exp: expiresAt, n: serial });
    const refreshToken = `refresh-${serial}`;
    live.add(token);
    refreshTokens.add(refreshToken);
    return { token, refreshToken };
  };

  const routes = {
    signIn(req, res, url) {
      const { token, refreshToken } = issue();
      const callback = url.searchParams.get("callback_port");
      const query = `token=${encodeURIComponent(token)}&refresh_token=${encodeURIComponent(refreshToken)}`;
      if (callback && /^\d{1,5}$/.test(callback)) {
        return reply(res, 302, undefined, { Location: `http://127.0.0.1:${callback}/callback?${query}` });
      }
      const link = `quillvox://auth/callback?token=${encodeURIComponent(token)}`;
      reply(res, 200, `<!doctype html><title>Sign in</title><a id="open-app" href="${link}">Open Quillvox</a>`);
    },
    async refresh(req, res) {
      const body = await bodyOf(req);
      const old = body?.refreshToken;
      if (typeof old !== "string" || !refreshTokens.delete(old)) return reply(res, 401, { message: "refresh token rejected" });
      const next = issue();
      reply(res, 200, { ...next, user: USER });
    },
    profile(req, res) {
      const auth = req.headers.authorization ?? "";
      if (!auth.startsWith("Bearer ") || !live.has(auth.slice(7))) return reply(res, 401, { message: "not signed in" });
      reply(res, 200, USER);
    },
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), authorization: req.headers.authorization ?? null });
    if (req.method === "OPTIONS") return reply(res, 204);
    if (req.method === "GET" && /^\/(en|zh)\/auth\/desktop$/.test(url.pathname)) return routes.signIn(req, res, url);
    if (req.method === "POST" && url.pathname === "/api/auth/refresh") return routes.refresh(req, res);
    if (req.method === "GET" && url.pathname === "/api/user/profile") return routes.profile(req, res);
    if (req.method === "GET" && url.pathname === "/__requests") return reply(res, 200, requests);
    reply(res, 404, { message: "not found" });
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const bound = server.address().port;
      resolve({
        url: `http://127.0.0.1:${bound}`,
        port: bound,
        requests,
        issue,
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] !== undefined ? Number(process.argv[at + 1]) : fallback;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const site = await startFakeWebsite({ port: option("--port", 0), expiresAt: option("--expires", FAR_FUTURE) });
  console.log(`listening on ${site.port}`);
  const stop = () => site.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.stdin.on("end", stop);
  process.stdin.resume();
}
