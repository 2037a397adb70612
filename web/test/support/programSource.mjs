// Reads the program's own sources, for tests of what it installs in the pages.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

// The event hub the program installs at document start, with `label` as the window's label.
export function documentStartHubScript(label) {
  const source = readFileSync(join(root, "src", "platform", "linux", "web_window.cpp"), "utf8");
  const script = /kHubScript = R"JS\(([\s\S]*?)\)JS"/.exec(source);
  if (!script) throw new Error("no document-start hub in web_window.cpp");
  return script[1].replace("%LABEL%", JSON.stringify(label));
}

// The bytes of a file of the web folder (`relative` to web/).
export function webFile(relative) {
  return new Uint8Array(readFileSync(join(root, "web", relative)));
}
