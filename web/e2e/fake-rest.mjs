// A stand-in for the service's REST API, written from the API's description:
// the transcript history (paged, delete one, clear all), the glossary (list,
// add, update, delete, 200 terms at most), the profile and the token refresh.
// Every /api/ request but the refresh must carry "Bearer <token>". Listens on
// 127.0.0.1, port 0.
//
// Tests steer it in process (the object startFakeRest answers) or over HTTP
// (for programs that start it as a child):
//   POST   /__fake/usage     add transcripts (one object or a list), newest first
//   POST   /__fake/glossary  add glossary entries
//   POST   /__fake/fail      {method?, path?, status?, body?, slow?, times?}: the next
//                            matching requests fail (slow: never answered until closed)
//   DELETE /__fake/fail      no more failures
//   GET    /__fake/state     {history, glossary, requests}
// As a program: node fake-rest.mjs [--token T] [--refresh-token R] [--seed file.json]
// [--exit-with-stdin] prints {"url":...,"port":...} on one line and serves until
// SIGTERM (or, with --exit-with-stdin, until its standard input closes).
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";

export const GLOSSARY_LIMIT = 200;

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Content-Type, Authorization, X-QV-Client, X-QV-Version, X-QV-Platform, X-QV-Arch",
  "Access-Control-Max-Age": "600",
};

function send(res, status, body) {
  const headers = { ...CORS };
  if (body === undefined) return res.writeHead(status, headers).end();
  if (typeof body === "string") return res.writeHead(status, { ...headers, "Content-Type": "text/plain; charset=utf-8" }).end(body);
  res.writeHead(status, { ...headers, "Content-Type": "application/json" }).end(JSON.stringify(body));
}

async function readBody(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString("utf8");
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return Symbol.for("unparsable");
  }
}

function historyItem(item, n) {
  return {
    id: String(item.id ?? `t${n}`),
    refinedText: item.refinedText ?? "",
    rawText: item.rawText ?? "",
    startedAt: item.startedAt ?? new Date(Date.UTC(2026, 11, 17, 9, 30) - n * 60000).toISOString(),
    durationMs: item.durationMs ?? 3000,
    language: item.language ?? "en",
  };
}

function glossaryEntry(entry, n) {
  const target = entry.target_term;
  return { id: String(entry.id ?? `g${n}`), target_term: target, source_term: entry.source_term || target, enabled: entry.enabled ?? true, source: entry.source ?? "manual" };
}

// A write body as the service accepts it, or a reason it does not.
function checkWrite(body) {
  if (typeof body !== "object" || body === null) return "body must be a JSON object";
  if (typeof body.target_term !== "string" || !body.target_term.trim()) return "target_term must be a non-empty text";
  if (typeof body.source_term !== "string") return "source_term must be a text";
  if (typeof body.enabled !== "boolean") return "enabled must be true or false";
  return null;
}

// Segments after the prefix, decoded one by one (an encoded "/" stays inside its id).
function idAfter(path, prefix) {
  if (!path.startsWith(prefix)) return null;
  const rest = path.slice(prefix.length);
  if (!rest || rest.includes("/")) return null;
  try {
    return decodeURIComponent(rest);
  } catch {
    return null;
  }
}

export async function startFakeRest(options = {}) {
  let n = 0;
  const state = {
    token: options.token ?? "test-token",
    refreshToken: options.refreshToken ?? "test-refresh",
    profile: options.profile ?? { id: "u1", email: "ada@example.com", username: "ada", displayName: "Ada" },
    historyDays: options.historyDays ?? 7,
    history: [],
    glossary: [],
    failures: [],
    requests: [],
  };
  const held = new Set();
  const addHistory = (items) => {
    for (const i of [].concat(items)) state.history.unshift(historyItem(i, ++n));
  };
  const addGlossary = (entries) => {
    for (const e of [].concat(entries)) state.glossary.push(glossaryEntry(e, ++n));
  };
  // Items given at start keep their order (the first is the newest).
  for (const i of [...(options.history ?? [])].reverse()) addHistory(i);
  addGlossary(options.glossary ?? []);

  const failureFor = (method, path) => {
    const f = state.failures.find((x) => (!x.method || x.method === method) && (!x.path || path === x.path || path.startsWith(x.path + "/")));
    if (f && f.times !== undefined && --f.times <= 0) state.failures.splice(state.failures.indexOf(f), 1);
    return f;
  };

  const api = {
    "GET /api/user/usage": (q) => {
      const page = Math.max(0, Number.parseInt(q.get("page") ?? "0", 10) || 0);
      const size = Math.max(1, Number.parseInt(q.get("size") ?? "20", 10) || 20);
      const content = state.history.slice(page * size, page * size + size);
      return [200, { content, totalPages: Math.ceil(state.history.length / size), totalElements: state.history.length, historyDays: state.historyDays, number: page, size }];
    },
    "DELETE /api/user/usage": () => {
      const deleted = state.history.length;
      state.history = [];
      return [200, { deleted }];
    },
    "GET /api/glossary": () => [200, state.glossary],
    "POST /api/glossary": (_q, body) => {
      const reason = checkWrite(body);
      if (reason) return [400, { message: reason }];
      if (state.glossary.length >= GLOSSARY_LIMIT) return [409, { message: `glossary limit reached (${GLOSSARY_LIMIT})` }];
      const entry = glossaryEntry({ ...body, source: "manual" }, ++n);
      state.glossary.push(entry);
      return [201, entry];
    },
    "GET /api/user/profile": () => [200, state.profile],
  };

  const byId = (method, path, body) => {
    const usageId = idAfter(path, "/api/user/usage/");
    if (usageId !== null && method === "DELETE") {
      const at = state.history.findIndex((i) => i.id === usageId);
      if (at < 0) return [404, { message: "transcript not found" }];
      state.history.splice(at, 1);
      return [204];
    }
    const termId = idAfter(path, "/api/glossary/");
    if (termId === null) return null;
    const at = state.glossary.findIndex((e) => e.id === termId);
    if (method === "DELETE") {
      if (at < 0) return [404, { message: "term not found" }];
      state.glossary.splice(at, 1);
      return [204];
    }
    if (method !== "PUT") return null;
    if (at < 0) return [404, { message: "term not found" }];
    const reason = checkWrite(body);
    if (reason) return [400, { message: reason }];
    state.glossary[at] = { ...state.glossary[at], target_term: body.target_term, source_term: body.source_term || body.target_term, enabled: body.enabled };
    return [200, state.glossary[at]];
  };

  const control = (method, path, body) => {
    if (method === "POST" && path === "/__fake/usage") return addHistory(body ?? []), [204];
    if (method === "POST" && path === "/__fake/glossary") return addGlossary(body ?? []), [204];
    if (method === "POST" && path === "/__fake/fail") return state.failures.push(body ?? {}), [204];
    if (method === "DELETE" && path === "/__fake/fail") return (state.failures = []), [204];
    if (method === "GET" && path === "/__fake/state") return [200, { history: state.history, glossary: state.glossary, requests: state.requests }];
    return [404, { message: "no such control" }];
  };

  const refresh = (body) => {
    if (body?.refreshToken !== state.refreshToken) return [401, { message: "refresh token rejected" }];
    return [200, { token: state.token, refreshToken: state.refreshToken, user: state.profile }];
  };

  const handle = async (req, res) => {
    const url = new URL(req.url, "http://fake");
    const path = url.pathname;
    const method = req.method;
    if (method === "OPTIONS") return send(res, 204);
    const body = await readBody(req);
    if (path.startsWith("/__fake/")) {
      const [status, reply] = control(method, path, body);
      return send(res, status, reply);
    }
    const authorized = req.headers.authorization === "Bearer " + state.token;
    state.requests.push({ method, path, query: url.search, authorized, body: typeof body === "symbol" ? "<unparsable>" : body, client: req.headers["x-qv-client"] ?? null });
    const failure = failureFor(method, path);
    if (failure?.slow) return held.add(res);
    if (failure) return send(res, failure.status ?? 500, failure.body ?? { message: "injected failure" });
    if (typeof body === "symbol") return send(res, 400, { message: "body is not JSON" });
    if (method === "POST" && path === "/api/auth/refresh") return send(res, ...refresh(body));
    if (!authorized) return send(res, 401, { message: "missing or wrong bearer token" });
    const route = api[`${method} ${path}`];
    const answer = route ? route(url.searchParams, body) : byId(method, path, body);
    if (!answer) return send(res, 404, { message: "no such endpoint" });
    send(res, ...answer);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => send(res, 500, { message: String(e?.message ?? e) }));
  });
  await new Promise((resolve) => server.listen(0, options.host ?? "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    state,
    addHistory,
    addGlossary,
    fail: (failure) => state.failures.push(failure),
    clearFailures: () => (state.failures = []),
    close: () =>
      new Promise((resolve) => {
        for (const res of held) res.destroy();
        held.clear();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

function argValue(args, name) {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
}

async function main(args) {
  const seedFile = argValue(args, "--seed");
  const seed = seedFile ? JSON.parse(readFileSync(seedFile, "utf8")) : {};
  const fake = await startFakeRest({ ...seed, token: argValue(args, "--token") ?? seed.token, refreshToken: argValue(args, "--refresh-token") ?? seed.refreshToken });
  process.stdout.write(JSON.stringify({ url: fake.url, port: fake.port }) + "\n");
  const stop = () => fake.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  if (args.includes("--exit-with-stdin")) {
    process.stdin.on("end", stop);
    process.stdin.resume();
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) await main(process.argv.slice(2));
