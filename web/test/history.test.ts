import { describe, expect, it } from "vitest";
import { NO_TOKEN, decodeDeletedCount, decodeUsagePage, deleteFailureText, historyService, type HistoryItem } from "../src/main/history/historyApi";
import {
  formatDuration, formatStartedAt, fullText, hasMore, historyReducer, initialHistory, pagesToLoadMore, previewText,
  type HistoryAction, type HistoryState,
} from "../src/main/history/historyState";
import { useFakeRest } from "./support/fakeRest";

const item = (id: string, over: Partial<HistoryItem> = {}): HistoryItem => ({
  id, refinedText: "", rawText: `text ${id}`, startedAt: "2026-12-17T09:30:00Z", durationMs: 1000, language: "en", ...over,
});
const page = (ids: string[], number = 0, totalPages = 1, historyDays = 7) => ({ content: ids.map((i) => item(i)), totalPages, historyDays, number });
const ids = (s: HistoryState) => s.items.map((i) => i.id);
const run = (actions: HistoryAction[], from = initialHistory) => actions.reduce(historyReducer, from);

describe("history reply decoding", () => {
  it("takes a well-formed page, numeric ids and absent texts", () => {
    const p = decodeUsagePage({ content: [{ id: 7, rawText: "hi", refinedText: null, startedAt: "x", durationMs: 61500, language: "zh" }], totalPages: 3, historyDays: 30, number: 1 });
    expect(p).toEqual({ content: [{ id: "7", rawText: "hi", refinedText: "", startedAt: "x", durationMs: 61500, language: "zh" }], totalPages: 3, historyDays: 30, number: 1 });
  });

  it.each([
    ["not an object", null, "history reply: the page is not an object"],
    ["content missing", { totalPages: 1, historyDays: 7, number: 0 }, "history reply: content is not a list"],
    ["totalPages as text", { content: [], totalPages: "2", historyDays: 7, number: 0 }, "history reply: the page.totalPages is not an integer"],
    ["historyDays missing", { content: [], totalPages: 1, number: 0 }, "history reply: the page.historyDays is not an integer"],
    ["item without id", { content: [{ rawText: "a" }], totalPages: 1, historyDays: 7, number: 0 }, "history reply: content[0].id is missing or not a text or number"],
    ["rawText as number", { content: [{ id: "a", rawText: 5 }], totalPages: 1, historyDays: 7, number: 0 }, "history reply: content[0].rawText is not a text"],
    ["durationMs as text", { content: [{ id: "a", durationMs: "9" }], totalPages: 1, historyDays: 7, number: 0 }, "history reply: content[0].durationMs is not a number"],
  ])("refuses %s with a clear error", (_n, reply, message) => {
    expect(() => decodeUsagePage(reply)).toThrow(message);
  });

  it.each([
    ['{"deleted":12}', 12],
    ["", 0],
    ["<html>", 0],
    ['{"deleted":"12"}', 0],
  ])("clear-all body %j counts %d deleted", (body, n) => expect(decodeDeletedCount(body)).toBe(n));

  it("words a refused delete with the status and at most 200 characters of the body", () => {
    expect(deleteFailureText("/api/user/usage/7", 500, "")).toBe("DELETE /api/user/usage/7 → HTTP 500");
    const text = deleteFailureText("/api/user/usage", 503, "x".repeat(250));
    expect(text).toBe("DELETE /api/user/usage → HTTP 503: " + "x".repeat(200));
  });
});

describe("history service calls", () => {
  const rest = useFakeRest("http://127.0.0.1:8787");

  it("lists a page of 20 with the bearer token", async () => {
    rest.replies.push(new Response(JSON.stringify(page(["a"], 2, 4, 30)), { status: 200 }));
    const p = await historyService(async () => "tk").list(2);
    expect(rest.sent[0].url).toBe("http://127.0.0.1:8787/api/user/usage?page=2&size=20");
    expect(rest.headers(0).Authorization).toBe("Bearer tk");
    expect(p?.historyDays).toBe(30);
  });

  it("encodes the id of a deleted item and sends only the content type and token", async () => {
    await historyService(async () => "tk").deleteOne("a/../b?x");
    expect(rest.sent[0].url).toBe("http://127.0.0.1:8787/api/user/usage/a%2F..%2Fb%3Fx");
    expect(rest.sent[0].init.method).toBe("DELETE");
    expect(rest.headers(0)).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tk" });
  });

  it("fails a refused delete with the service's status and body, and a clear-all answers the count", async () => {
    rest.replies.push(new Response('{"message":"locked"}', { status: 423 }), new Response('{"deleted":3}', { status: 200 }));
    const svc = historyService(async () => "tk");
    await expect(svc.deleteOne("7")).rejects.toThrow('DELETE /api/user/usage/7 → HTTP 423: {"message":"locked"}');
    await expect(svc.deleteAll()).resolves.toBe(3);
  });

  it("asks nothing without a token: the list answers null, deletes fail with the sign-in text", async () => {
    const svc = historyService(async () => null);
    await expect(svc.list(0)).resolves.toBeNull();
    await expect(svc.deleteOne("1")).rejects.toThrow(NO_TOKEN);
    await expect(svc.deleteAll()).rejects.toThrow(NO_TOKEN);
    expect(rest.sent).toEqual([]);
  });
});

describe("history page state", () => {
  const loaded = run([{ type: "page_loaded", page: page(["a", "b", "c"], 0, 2, 14), append: false }]);

  it("starts at 7 days and takes days, pages and the page number from each answer", () => {
    expect(initialHistory.historyDays).toBe(7);
    expect([loaded.historyDays, loaded.totalPages, loaded.page, hasMore(loaded)]).toEqual([14, 2, 0, true]);
    const more = run([{ type: "page_loaded", page: page(["c", "d"], 1, 2, 14), append: true }], loaded);
    expect([ids(more), more.page, hasMore(more)]).toEqual([["a", "b", "c", "d"], 1, false]);
  });

  it("expands one item at a time and collapses on a second click", () => {
    const s = run([{ type: "toggle", id: "a" }, { type: "toggle", id: "b" }], loaded);
    expect(s.expandedId).toBe("b");
    expect(run([{ type: "toggle", id: "b" }], s).expandedId).toBeNull();
  });

  it("removes a deleted item at once and puts a refused one back in its old place", () => {
    const started = run([{ type: "toggle", id: "b" }, { type: "ask_delete", id: "b" }, { type: "delete_started", id: "b" }], loaded);
    expect([ids(started), started.expandedId, started.confirmDeleteId, started.deletingIds]).toEqual([["a", "c"], null, null, ["b"]]);
    const failed = run([{ type: "delete_failed", item: item("b"), before: ["a"], message: "DELETE /api/user/usage/b → HTTP 500" }, { type: "delete_ended", id: "b" }], started);
    expect([ids(failed), failed.error, failed.deletingIds]).toEqual([["a", "b", "c"], "DELETE /api/user/usage/b → HTTP 500", []]);
  });

  it("does not bring back an item another delete removed meanwhile", () => {
    const s = run([
      { type: "delete_started", id: "a" }, { type: "delete_started", id: "b" },
      { type: "delete_ended", id: "a" },
      { type: "delete_failed", item: item("b"), before: ["a"], message: "no" },
    ], loaded);
    expect(ids(s)).toEqual(["b", "c"]);
  });

  it("empties the list on clear-all and puts it back when refused", () => {
    const s = run([{ type: "ask_clear_all" }, { type: "clear_started" }], loaded);
    expect([ids(s), s.clearing, s.confirmClearAll]).toEqual([[], true, false]);
    const failed = run([{ type: "clear_failed", items: loaded.items, message: "x" }, { type: "clear_ended" }], s);
    expect([ids(failed), failed.clearing, failed.error]).toEqual([["a", "b", "c"], false, "x"]);
    expect(run([{ type: "dismiss_error" }], failed).error).toBeNull();
  });

  it("ends a copy flag only for the item that set it", () => {
    const s = run([{ type: "copied", id: "a" }, { type: "copied", id: "b" }, { type: "copy_shown", id: "a" }], loaded);
    expect(s.copiedId).toBe("b");
  });
});

describe("history item display", () => {
  it.each([
    [61500, "1m 1s"],
    [999, "0m 0s"],
    [3_600_000, "60m 0s"],
    [-5, "0m 0s"],
  ])("%d ms shows as %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it("previews 100 characters of a long text and shows it whole when expanded", () => {
    const long = "a".repeat(250);
    expect(previewText(item("x", { rawText: long }))).toBe("a".repeat(100) + "...");
    expect(fullText(item("x", { rawText: long }))).toBe(long);
  });

  it.each([
    ["prefers the refined text", { refinedText: "Refined.", rawText: "raw" }, "Refined.", "Refined."],
    ["falls back to the raw text", { refinedText: "", rawText: "raw" }, "raw", "raw"],
    ["shows a dash when both are empty", { refinedText: "", rawText: "" }, "—", "—"],
    ["puts lines on one line but keeps them when expanded", { rawText: "one\ntwo" }, "one two", "one\ntwo"],
    ["never cuts inside an emoji", { rawText: "😀".repeat(101) }, "😀".repeat(100) + "...", "😀".repeat(101)],
  ])("%s", (_n, over, preview, full) => {
    expect([previewText(item("x", over)), fullText(item("x", over))]).toEqual([preview, full]);
  });

  it("writes the start as month, day and time, and a bad date as it came", () => {
    expect(formatStartedAt("2026-12-17T09:05:00Z", "en-US")).toMatch(/^Dec 17, \d{1,2}:05\s?[AP]M$/);
    expect(formatStartedAt("yesterday", "en-US")).toBe("yesterday");
  });
});

describe("loading more after deletes", () => {
  it.each([
    ["no delete asks the next page only", 0, 0, [1]],
    ["one delete asks the shown page again", 0, 1, [0, 1]],
    ["a whole page of deletes too", 2, 20, [2, 3]],
    ["more than a page goes further back", 2, 21, [1, 2, 3]],
    ["never before the first page", 0, 45, [0, 1]],
  ])("%s", (_n, page, removed, pages) => expect(pagesToLoadMore(page, removed, 20)).toEqual(pages));

  it("lists every remaining item once after a delete and a load more", () => {
    let server = Array.from({ length: 25 }, (_, i) => item(`i${i}`));
    const answer = (n: number) => ({ content: server.slice(n * 20, n * 20 + 20), totalPages: Math.ceil(server.length / 20), historyDays: 7, number: n });
    let s = run([{ type: "page_loaded", page: answer(0), append: false }]);
    s = run([{ type: "delete_started", id: "i3" }, { type: "deleted", id: "i3" }, { type: "delete_ended", id: "i3" }], s);
    server = server.filter((i) => i.id !== "i3");
    for (const n of pagesToLoadMore(s.page, s.removed, 20)) s = run([{ type: "page_loaded", page: answer(n), append: true }], s);
    s = run([{ type: "caught_up" }], s);
    expect(ids(s)).toEqual(server.map((i) => i.id));
    expect([s.removed, hasMore(s)]).toEqual([0, false]);
  });
});
