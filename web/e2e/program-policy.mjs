// What the program refuses to a page, read from the build settings the program
// itself is built from (config/app_context.json), so that no fake answers a
// call the program would reject. Shared by the unit tests' transports and the
// browser tests' fake message handler.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The grants of config/app_context.json: commands per window, shell
// operations per window and the operations a page may do to its own window.
export function appGrants() {
  const file = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "config", "app_context.json");
  const context = JSON.parse(readFileSync(file, "utf8"));
  return { commands: context.commands, grants: context.grants };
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
  if (allowed.includes("*") || allowed.includes(cmd)) return null;
  return `command ${cmd} not allowed in window ${window}`;
}
