// The REST service as the pages' service calls see it: every request recorded,
// replies queued by the test (204 once the queue is empty), and the program
// answering the REST client's questions with `backendUrl`. Installs itself
// around each test of the describe block that calls it.
import { afterEach, beforeEach, vi } from "vitest";
import { setTransport } from "../../src/native/bridge";
import { resetRestCache } from "../../src/lib/rest";
import { programTransport } from "./programTransport";

export interface FakeRest {
  sent: Array<{ url: string; init: RequestInit }>;
  replies: Response[];
  headers(i: number): Record<string, string>;
}

export function useFakeRest(backendUrl: string): FakeRest {
  const rest: FakeRest = { sent: [], replies: [], headers: (i) => rest.sent[i].init.headers as Record<string, string> };
  beforeEach(() => {
    rest.sent = [];
    rest.replies = [];
    resetRestCache();
    const answers: Record<string, unknown> = { get_backend_url: backendUrl, "shell:app_version": "1.0.0", "shell:platform_info": { os: "linux", arch: "x86_64" } };
    setTransport(programTransport("main", async ({ cmd }) => answers[cmd] ?? null));
    vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit) => {
      rest.sent.push({ url, init });
      return rest.replies.shift() ?? new Response(null, { status: 204 });
    }));
  });
  afterEach(() => {
    setTransport(null);
    vi.unstubAllGlobals();
  });
  return rest;
}
