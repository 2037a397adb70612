// What the program refuses to a page, read from the build settings the program
// itself is built from (config/app_context.json) and from its command table
// (src/commands/dispatcher.cpp), so that no fake answers a call the program
// would reject. Shared by the unit tests' transports and the
// browser tests' fake message handler.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The grants of config/app_context.json: commands per window, shell
// operations per window and the operations a page may do to its own window;
// and `known`, the names of the program's command table.
export function appGrants() {
  const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
  const context = JSON.parse(readFileSync(join(root, "config", "app_context.json"), "utf8"));
  const table = readFileSync(join(root, "src", "commands", "dispatcher.cpp"), "utf8");
  const known = [...table.matchAll(/^\s*(?:sync|blocking|async)\("([a-z_]+)"/gm)].map((m) => m[1]);
  if (known.length === 0) throw new Error("no command table in dispatcher.cpp");
  return { commands: context.commands, grants: context.grants, known };
}

// The program's refusal text for `cmd` sent by the page of `window`, or null
// when the program serves it. Self-contained: the browser tests install its
// source text in the page.
export function refusalOf(policy, window, cmd) {
  if (cmd.startsWith("shell:")) {
    const op = cmd.slice(6);
    if ((policy.grants.own_window?.[window] ?? []).includes(op)) return null;
    if (policy.grants.windows.includes(window) && policy.grants.operations.includes(op)) return null;
    return "shell operation not allowed: " + op;
  }
  const allowed = policy.commands[window] ?? [];
  if (!allowed.includes("*") && !allowed.includes(cmd)) return `command ${cmd} not allowed in window ${window}`;
  return policy.known.includes(cmd) ? null : `Command ${cmd} not found`;
}
