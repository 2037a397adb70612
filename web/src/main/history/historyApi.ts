// The service's transcript history: request paths, the reply decoder and the
// three calls the history page makes. Every call carries the signed-in
// user's token; ids are URL-encoded, so an id never addresses another path.
//
// Failure: a reply of the wrong shape fails with "history reply: <field> ...";
// a refused delete fails with "DELETE <path> → HTTP <status>[: <body excerpt>]";
// no token fails with NO_TOKEN (the list call is skipped instead).
import { backendFetch, backendRequest } from "../../lib/rest";

export const PAGE_SIZE = 20;
export const NO_TOKEN = "No auth token — please sign in again.";
const BODY_EXCERPT_CHARS = 200;

export interface HistoryItem {
  id: string;
  refinedText: string;
  rawText: string;
  startedAt: string;
  durationMs: number;
  language: string;
}

export interface UsagePage {
  content: HistoryItem[];
  totalPages: number;
  historyDays: number;
  number: number;
}

export type GetToken = () => Promise<string | null>;

export const usageListPath = (page: number) => `/api/user/usage?page=${page}&size=${PAGE_SIZE}`;
export const usageItemPath = (id: string) => "/api/user/usage/" + encodeURIComponent(id);

type Fields = Record<string, unknown>;

function fields(value: unknown, what: string): Fields {
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(`history reply: ${what} is not an object`);
  return value as Fields;
}

// Ids may come as numbers; both address the same path once written out.
export function decodeId(value: unknown, what: string): string {
  if (typeof value === "string" && value) return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  throw new Error(`${what} is missing or not a text or number`);
}

function text(o: Fields, key: string, what: string): string {
  const v = o[key];
  if (v === undefined || v === null) return "";
  if (typeof v !== "string") throw new Error(`history reply: ${what}.${key} is not a text`);
  return v;
}

function integer(o: Fields, key: string, what: string): number {
  const v = o[key];
  if (typeof v !== "number" || !Number.isInteger(v)) throw new Error(`history reply: ${what}.${key} is not an integer`);
  return v;
}

function decodeItem(value: unknown, index: number): HistoryItem {
  const what = `content[${index}]`;
  const o = fields(value, what);
  const duration = o.durationMs;
  if (duration !== undefined && duration !== null && (typeof duration !== "number" || !Number.isFinite(duration)))
    throw new Error(`history reply: ${what}.durationMs is not a number`);
  return {
    id: decodeId(o.id, `history reply: ${what}.id`),
    refinedText: text(o, "refinedText", what),
    rawText: text(o, "rawText", what),
    startedAt: text(o, "startedAt", what),
    durationMs: typeof duration === "number" ? duration : 0,
    language: text(o, "language", what),
  };
}

export function decodeUsagePage(value: unknown): UsagePage {
  const o = fields(value, "the page");
  if (!Array.isArray(o.content)) throw new Error("history reply: content is not a list");
  return {
    content: o.content.map(decodeItem),
    totalPages: integer(o, "totalPages", "the page"),
    historyDays: integer(o, "historyDays", "the page"),
    number: integer(o, "number", "the page"),
  };
}

// "DELETE /api/user/usage/7 → HTTP 500: <first 200 characters of the body>".
export function deleteFailureText(path: string, status: number, body: string): string {
  const head = `DELETE ${path} → HTTP ${status}`;
  return body ? `${head}: ${Array.from(body).slice(0, BODY_EXCERPT_CHARS).join("")}` : head;
}

async function bodyText(reply: Response): Promise<string> {
  try {
    return await reply.text();
  } catch {
    return "";
  }
}

async function deleteAt(path: string, token: string): Promise<Response> {
  const reply = await backendRequest({ path, method: "DELETE", token });
  if (!reply.ok) throw new Error(deleteFailureText(path, reply.status, await bodyText(reply)));
  return reply;
}

// An unreadable or odd body counts as nothing deleted.
export function decodeDeletedCount(body: string): number {
  try {
    const deleted = (JSON.parse(body) as { deleted?: unknown } | null)?.deleted;
    return typeof deleted === "number" && Number.isFinite(deleted) ? deleted : 0;
  } catch {
    return 0;
  }
}

export function historyService(getToken: GetToken) {
  return {
    // Null when no one is signed in (nothing was asked).
    async list(page: number): Promise<UsagePage | null> {
      const token = await getToken();
      if (!token) return null;
      return decodeUsagePage(await backendFetch({ path: usageListPath(page), token }));
    },
    async deleteOne(id: string): Promise<void> {
      const token = await getToken();
      if (!token) throw new Error(NO_TOKEN);
      await deleteAt(usageItemPath(id), token);
    },
    async deleteAll(): Promise<number> {
      const token = await getToken();
      if (!token) throw new Error(NO_TOKEN);
      return decodeDeletedCount(await bodyText(await deleteAt("/api/user/usage", token)));
    },
  };
}

export type HistoryService = ReturnType<typeof historyService>;
