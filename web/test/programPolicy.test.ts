// The fakes' refusals are the program's: its grants per window and, for a
// command its table does not have, its "not found" answer.
import { describe, expect, it } from "vitest";
import { refusal } from "./support/programTransport";

describe("what the fakes refuse", () => {
  it.each([
    ["main", "get_settings", null],
    ["main", "check_touchpad_access", null],
    ["main", "no_such_command", "Command no_such_command not found"],
    ["overlay", "log_frontend", null],
    ["overlay", "inject_text", "command inject_text not allowed in window overlay"],
    ["overlay", "no_such_command", "command no_such_command not allowed in window overlay"],
    ["overlay", "shell:window_hide", null],
    ["main", "shell:window_hide", "shell operation not allowed: window_hide"],
    ["main", "shell:window_show", "shell operation not allowed: window_show"],
  ] as const)("%s page, %s: %s", (window, cmd, why) => {
    expect(refusal(window, cmd)).toBe(why);
  });
});
