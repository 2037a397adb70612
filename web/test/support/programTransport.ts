// A transport for the production bridge that refuses what the program refuses
// to the page of `window` (from the build settings), and hands every call it
// serves to `answer`. Refused calls are kept for the test to check.
import type { Transport } from "../../src/native/bridge";
import { appGrants, refusalOf } from "../../e2e/program-policy.mjs";

const policy = appGrants();

export function refusal(window: "main" | "overlay", cmd: string): string | null {
  return refusalOf(policy, window, cmd);
}

export interface ProgramTransport extends Transport {
  refused: string[];
}

export function programTransport(
  window: "main" | "overlay",
  answer: (message: { cmd: string; args: Record<string, unknown> }) => unknown,
): ProgramTransport {
  const refused: string[] = [];
  const t = (async (m) => {
    const why = refusal(window, m.cmd);
    if (why !== null) {
      refused.push(m.cmd);
      throw why; // the program answers a refusal as text
    }
    return answer(m);
  }) as ProgramTransport;
  t.refused = refused;
  return t;
}
