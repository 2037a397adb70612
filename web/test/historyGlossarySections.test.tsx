// The two pages as components, where timing and the sign-in matter: the copy
// flag's 2 s, loading again on a sign-in change (only the latest answer
// counts), and an editor that saves on Enter and stays open while saving.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainWindowContext } from "../src/main/context";
import { GlossarySection } from "../src/main/glossary/GlossarySection";
import { HistorySection } from "../src/main/history/HistorySection";
import type { MainWindow } from "../src/main/mainWindow";
import { setTransport } from "../src/native/bridge";
import { resetRestCache } from "../src/lib/rest";
import { createObservable } from "../src/store/observable";
import { programTransport } from "./support/programTransport";

type Route = (url: string, init: RequestInit) => Promise<Response> | Response;
let route: Route;
let requests: string[];
const auth = createObservable({ token: "tk" as string | null, user: null, isLoading: false });

beforeEach(() => {
  vi.useFakeTimers();
  requests = [];
  auth.set({ token: "tk" });
  resetRestCache();
  const shell: Record<string, unknown> = { get_backend_url: "http://127.0.0.1:9", "shell:platform_info": { os: "linux", arch: "x86_64" } };
  setTransport(programTransport("main", async ({ cmd }) => shell[cmd] ?? null));
  vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit) => {
    requests.push(`${init.method ?? "GET"} ${url.replace("http://127.0.0.1:9", "")}`);
    return route(url, init);
  }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

function mount(section: "history" | "glossary") {
  const store = createObservable({ settings: { ui_language: "en" } });
  const main = { store, auth: { ...auth, getToken: async () => auth.get().token } } as unknown as MainWindow;
  return render(<MainWindowContext.Provider value={main}>{section === "history" ? <HistorySection /> : <GlossarySection />}</MainWindowContext.Provider>);
}

describe("history section", () => {
  it("shows Copied for 2 s after a copy", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    route = () => json({ content: [{ id: "1", refinedText: "", rawText: "hello\nworld", startedAt: "x", durationMs: 0, language: "en" }], totalPages: 1, historyDays: 7, number: 0 });
    mount("history");
    await settle();
    fireEvent.click(screen.getByText("hello world"));
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith("hello\nworld");
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("asks nothing while signed out and shows the empty page", async () => {
    auth.set({ token: null });
    route = () => json({});
    mount("history");
    await settle();
    expect(requests).toEqual([]);
    expect(screen.getByText("No transcripts yet")).toBeTruthy();
  });
});

describe("history section that cannot load", () => {
  const item = { id: "1", refinedText: "kept words", rawText: "", startedAt: "x", durationMs: 0, language: "en" };
  it.each([
    { name: "a refusal in the service's words", reply: () => json({ message: "history is resting" }, 503), shown: "history is resting" },
    { name: "an unreachable service", reply: () => Promise.reject(new TypeError("Load failed")), shown: "Load failed" },
    { name: "a reply that is not JSON", reply: () => new Response("<html>", { status: 200 }), shown: "JSON" },
  ])("shows $name with a retry instead of the empty page, and the retry loads", async ({ reply, shown }) => {
    route = reply;
    mount("history");
    await settle();
    expect(screen.queryByText("No transcripts yet")).toBeNull();
    expect(screen.getByRole("alert").textContent).toMatch(/^Could not load your history: /);
    expect(screen.getByRole("alert").textContent).toContain(shown);
    route = () => json({ content: [item], totalPages: 1, historyDays: 7, number: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("kept words")).toBeTruthy();
    expect(requests).toEqual(["GET /api/user/usage?page=0&size=20", "GET /api/user/usage?page=0&size=20"]);
  });
});

describe("glossary section", () => {
  const entry = (id: string, term: string) => ({ id, target_term: term, source_term: term, enabled: true, source: "manual" });

  // The ways a service fails: down, an HTML error page, a refused token.
  const failures = [
    { name: "an unreachable service", reply: () => Promise.reject(new TypeError("Load failed")), reason: "Load failed" },
    { name: "a 500 with an HTML page", reply: () => new Response("<html><body>Internal Server Error</body></html>", { status: 500 }), reason: "服务器繁忙，请稍后重试" },
    { name: "a 401", reply: () => json({ message: "token expired" }, 401), reason: "token expired" },
  ];

  it.each(failures)("a load refused by $name says so with a retry, never as an empty glossary, and logs it", async ({ reply, reason }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    route = reply;
    mount("glossary");
    await settle();
    expect(screen.queryByText("No terms yet")).toBeNull();
    expect(screen.queryByRole("button", { name: "Add your first term" })).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain(`Could not load your glossary: ${reason}`);
    expect(warn.mock.calls.map((c) => c.join(" "))).toContainEqual(expect.stringContaining(`[Glossary] loading failed: ${reason}`));
    route = () => json([entry("1", "Quillvox")]);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Quillvox")).toBeTruthy();
    expect(requests).toEqual(["GET /api/glossary", "GET /api/glossary"]);
    warn.mockRestore();
  });

  it("a load that fails after a sign-in change keeps the terms the user had", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    route = () => json([entry("1", "Quillvox")]);
    mount("glossary");
    await settle();
    route = () => Promise.reject(new TypeError("Load failed"));
    act(() => auth.set({ token: null }));
    act(() => auth.set({ token: "tk2" }));
    await settle();
    expect(screen.getByText("Quillvox")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Could not load your glossary: Load failed");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    warn.mockRestore();
  });

  it.each(failures)("a save refused by $name says the term was not saved, keeping the editor's text", async ({ reply, reason }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    route = (_url, init) => (init.method === "POST" ? reply() : json([]));
    mount("glossary");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Add your first term" }));
    const [term] = screen.getAllByRole("textbox");
    fireEvent.change(term, { target: { value: "Quillvox" } });
    fireEvent.keyDown(term, { key: "Enter" });
    await settle();
    expect(screen.getByRole("dialog").textContent).toContain(`Could not save the term: ${reason}`);
    expect((screen.getAllByRole("textbox")[0] as HTMLInputElement).value).toBe("Quillvox");
    expect(warn.mock.calls.map((c) => c.join(" "))).toContainEqual(expect.stringContaining(`[Glossary] saving failed: ${reason}`));
    warn.mockRestore();
  });

  it("loads again when the sign-in changes and shows only the latest answer", async () => {
    const answers: Array<(r: Response) => void> = [];
    route = () => new Promise<Response>((resolve) => answers.push(resolve));
    mount("glossary");
    await settle();
    act(() => auth.set({ token: null }));
    act(() => auth.set({ token: "tk2" }));
    await settle();
    expect(requests).toEqual(["GET /api/glossary", "GET /api/glossary"]);
    answers[1](json([entry("2", "newer")]));
    await settle();
    answers[0](json([entry("1", "older")]));
    await settle();
    expect(screen.getByText("newer")).toBeTruthy();
    expect(screen.queryByText("older")).toBeNull();
  });

  it("saves on Enter in the misheard field and keeps the editor open while saving", async () => {
    let answer: (r: Response) => void = () => {};
    route = (_url, init) => (init.method === "POST" ? new Promise<Response>((r) => (answer = r)) : json([]));
    mount("glossary");
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Add your first term" }));
    const [term, misheard] = screen.getAllByRole("textbox");
    expect(document.activeElement).toBe(term);
    fireEvent.change(term, { target: { value: "Quillvox" } });
    fireEvent.change(misheard, { target: { value: "quill box" } });
    fireEvent.keyDown(misheard, { key: "Enter" });
    await settle();
    expect(requests).toEqual(["GET /api/glossary", "POST /api/glossary"]);
    fireEvent.keyDown(misheard, { key: "Escape" });
    fireEvent.keyDown(misheard, { key: "Enter" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(requests.length).toBe(2);
    answer(json({ ...entry("9", "Quillvox"), source_term: "quill box" }, 201));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Misheard: quill box")).toBeTruthy();
  });
});
