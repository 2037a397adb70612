import { describe, expect, it } from "vitest";
import { ApiError } from "../src/lib/rest";
import { NO_TOKEN } from "../src/main/history/historyApi";
import {
  decodeGlossaryEntry, decodeGlossaryList, formOf, glossaryService, glossaryWriteBody, showsMisheard, type GlossaryEntry,
} from "../src/main/glossary/glossaryApi";
import { canSave, glossaryReducer, initialGlossary, saveErrorText, type GlossaryAction, type GlossaryState } from "../src/main/glossary/glossaryState";
import { useFakeRest } from "./support/fakeRest";

const entry = (id: string, over: Partial<GlossaryEntry> = {}): GlossaryEntry => ({
  id, target_term: `term ${id}`, source_term: `term ${id}`, enabled: true, source: "manual", ...over,
});
const run = (actions: GlossaryAction[], from: GlossaryState = initialGlossary) => actions.reduce(glossaryReducer, from);

describe("glossary write body and editor fields", () => {
  it.each([
    ["a blank misheard field sends the term twice", { term: " Quillvox ", misheard: "  ", enabled: true }, { target_term: "Quillvox", source_term: "Quillvox", enabled: true }],
    ["both fields are trimmed", { term: "Kubernetes", misheard: " cooper net ease ", enabled: false }, { target_term: "Kubernetes", source_term: "cooper net ease", enabled: false }],
    ["a blank term sends nothing", { term: "   ", misheard: "x", enabled: true }, null],
  ])("%s", (_n, form, body) => expect(glossaryWriteBody(form)).toEqual(body));

  it("fills the editor from an entry, leaving the misheard field empty when it repeats the term", () => {
    expect(formOf(null)).toEqual({ term: "", misheard: "", enabled: true });
    expect(formOf(entry("1", { enabled: false }))).toEqual({ term: "term 1", misheard: "", enabled: false });
    expect(formOf(entry("1", { source_term: "turn one" }))).toEqual({ term: "term 1", misheard: "turn one", enabled: true });
    expect([showsMisheard(entry("1")), showsMisheard(entry("1", { source_term: "x" }))]).toEqual([false, true]);
  });
});

describe("glossary reply decoding", () => {
  it("takes numeric ids, a missing source term and a missing enabled flag", () => {
    expect(decodeGlossaryEntry({ id: 4, target_term: "Ada", source: "auto" })).toEqual({ id: "4", target_term: "Ada", source_term: "Ada", enabled: true, source: "auto" });
  });

  it.each([
    ["a list that is an object", { entries: [] }, "glossary reply: the list is not a list"],
    ["an entry that is text", ["Ada"], "glossary reply: entry 0 is not an object"],
    ["enabled as text", [{ id: "1", target_term: "Ada", enabled: "yes" }], "glossary reply: entry 0.enabled is not true or false"],
    ["a term that is a number", [{ id: "1", target_term: 5 }], "glossary reply: entry 0.target_term is not a text"],
    ["no term", [{ id: "1" }], "glossary reply: entry 0.target_term is missing"],
    ["no id", [{ target_term: "Ada" }], "glossary reply: entry 0.id is missing or not a text or number"],
  ])("refuses %s with a clear error", (_n, reply, message) => {
    expect(() => decodeGlossaryList(reply)).toThrow(message);
  });
});

describe("glossary service calls", () => {
  const rest = useFakeRest("https://api.quillvox.example");

  it("sends each call with the token, the write body and the id encoded into the path", async () => {
    const svc = glossaryService(async () => "tk");
    const e = { id: "a/b", target_term: "Ada", source_term: "Ada", enabled: true, source: "manual" };
    rest.replies.push(new Response("[]"), new Response(JSON.stringify(e)), new Response(JSON.stringify(e)));
    await svc.list();
    await svc.add({ target_term: "Ada", source_term: "Ada", enabled: true });
    await svc.update("a/b", { target_term: "Ada", source_term: "Ada", enabled: true });
    await svc.remove("a/b");
    expect(rest.sent.map((s) => `${s.init.method ?? "GET"} ${s.url}`)).toEqual([
      "GET https://api.quillvox.example/api/glossary",
      "POST https://api.quillvox.example/api/glossary",
      "PUT https://api.quillvox.example/api/glossary/a%2Fb",
      "DELETE https://api.quillvox.example/api/glossary/a%2Fb",
    ]);
    expect(rest.sent.every((s) => (s.init.headers as Record<string, string>).Authorization === "Bearer tk")).toBe(true);
    expect(JSON.parse(rest.sent[1].init.body as string)).toEqual({ target_term: "Ada", source_term: "Ada", enabled: true });
  });

  it("answers a full glossary with ApiError 409, worded as the limit in either language", async () => {
    rest.replies.push(new Response('{"message":"limit"}', { status: 409 }));
    const e = await glossaryService(async () => "tk").add({ target_term: "x", source_term: "x", enabled: true }).catch((x) => x);
    expect(e).toBeInstanceOf(ApiError);
    expect([saveErrorText(e, "en"), saveErrorText(e, "zh")]).toEqual(["Term limit reached (200)", "术语数量已达上限（200 条）"]);
    expect(saveErrorText(new ApiError("term too long", 400), "en")).toBe("Could not save the term: term too long");
    expect(saveErrorText(new TypeError("Load failed"), "zh")).toBe("无法保存术语：Load failed");
  });

  it("asks nothing without a token", async () => {
    const svc = glossaryService(async () => null);
    await expect(svc.list()).resolves.toBeNull();
    await expect(svc.add({ target_term: "x", source_term: "x", enabled: true })).rejects.toThrow(NO_TOKEN);
    await expect(svc.remove("1")).rejects.toThrow(NO_TOKEN);
    expect(rest.sent).toEqual([]);
  });
});

describe("glossary page state", () => {
  const listed = run([{ type: "load_started" }, { type: "loaded", entries: [entry("1"), entry("2")] }, { type: "load_ended" }]);

  it("loads with the error cleared, and keeps a failed load's reason and the entries until the next load", () => {
    expect(initialGlossary.loading).toBe(true);
    const failed = run([{ type: "load_failed", message: "服务器繁忙，请稍后重试" }, { type: "load_ended" }], listed);
    expect([failed.loadError, failed.listError, failed.loading, failed.entries.length]).toEqual(["服务器繁忙，请稍后重试", null, false, 2]);
    expect(run([{ type: "load_started" }], failed).loadError).toBeNull();
  });

  it("appends a new entry and replaces an edited one by id, closing the editor", () => {
    const added = run([{ type: "open_editor", entry: null }, { type: "save_started" }, { type: "saved", entry: entry("3"), editing: false }, { type: "save_ended" }], listed);
    expect([added.entries.map((e) => e.id), added.editorOpen, added.saving]).toEqual([["1", "2", "3"], false, false]);
    const edited = run([{ type: "open_editor", entry: entry("1") }, { type: "saved", entry: entry("1", { target_term: "new" }), editing: true }], added);
    expect(edited.entries.map((e) => e.target_term)).toEqual(["new", "term 2", "term 3"]);
  });

  it("keeps the editor open while saving and with a failure, list unchanged", () => {
    const saving = run([{ type: "open_editor", entry: null }, { type: "form", patch: { term: "x" } }, { type: "save_started" }, { type: "close_editor" }], listed);
    expect([saving.editorOpen, canSave(saving)]).toEqual([true, false]);
    const failed = run([{ type: "save_failed", message: "Term limit reached (200)" }, { type: "save_ended" }], saving);
    expect([failed.editorOpen, failed.editorError, failed.entries.length, canSave(failed)]).toEqual([true, "Term limit reached (200)", 2, true]);
    expect(run([{ type: "close_editor" }], failed).editorOpen).toBe(false);
    expect(run([{ type: "open_editor", entry: null }], failed).editorError).toBeNull();
  });

  it("removes a deleted entry; a refused delete keeps it and shows why; the confirmation closes either way", () => {
    const asked = run([{ type: "ask_delete", id: "1" }, { type: "delete_started", id: "1" }, { type: "cancel_delete" }], listed);
    expect(asked.confirmDeleteId).toBe("1");
    const done = run([{ type: "deleted", id: "1" }, { type: "delete_ended" }], asked);
    expect([done.entries.map((e) => e.id), done.confirmDeleteId, done.deletingId]).toEqual([["2"], null, null]);
    const refused = run([{ type: "delete_failed", message: "请求的资源不存在" }, { type: "delete_ended" }], asked);
    expect([refused.entries.length, refused.listError, refused.confirmDeleteId]).toEqual([2, "请求的资源不存在", null]);
  });
});
