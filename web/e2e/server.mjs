// Serves a built web UI the way the program does: the same routes, types and
// Content-Security-Policy (the configured policy without 'unsafe-inline' for
// scripts, as the embedding tool computes it for pages without inline scripts).
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));

export function pagePolicy() {
  const config = JSON.parse(readFileSync(join(root, "..", "config", "app_context.json"), "utf8"));
  return config.csp
    .split(";")
    .map((d) => d.trim())
    .filter(Boolean)
    .map((d) => (d.startsWith("script-src") ? d.split(/\s+/).filter((w) => w !== "'unsafe-inline'").join(" ") : d))
    .join("; ");
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".wav": "audio/wav",
  ".svg": "image/svg+xml",
};

function route(path) {
  if (path === "/" || path === "") return "/index.html";
  if (path === "/overlay" || path === "/overlay/") return "/overlay/index.html";
  return path;
}

// Starts on a free loopback port; resolves to { url, close }.
export function serve(outDir) {
  const csp = pagePolicy();
  const server = createServer(async (req, res) => {
    const path = route(decodeURIComponent(new URL(req.url, "http://x").pathname));
    const file = normalize(join(outDir, path));
    if (!file.startsWith(outDir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "X-Content-Type-Options": "nosniff" };
      if (extname(file) === ".html") headers["Content-Security-Policy"] = csp;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}
