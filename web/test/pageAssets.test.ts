// The page icon and the application logo as files of the sizes the pages are
// made for, and the splash written into index.html showing the logo.
import { describe, expect, it } from "vitest";
import { webFile } from "./support/programSource.mjs";

const latin1 = (b: Uint8Array) => String.fromCharCode(...b);

// Width and height from a PNG's header chunk.
function pngSize(file: string): [number, number] {
  const b = webFile(file);
  expect(latin1(b.subarray(1, 4))).toBe("PNG");
  expect(latin1(b.subarray(12, 16))).toBe("IHDR");
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  return [v.getUint32(16), v.getUint32(20)];
}

describe("page assets", () => {
  it.each([
    ["public/icon.png", 512],
    ["public/app-logo.png", 1024],
  ])("%s is %i pixels square", (file, side) => {
    expect(pngSize(file)).toEqual([side, side]);
  });

  it("the splash written into index.html shows the application logo", () => {
    const html = new DOMParser().parseFromString(new TextDecoder().decode(webFile("index.html")), "text/html");
    expect(html.querySelector(".splash-logo")?.getAttribute("src")).toBe("/app-logo.png");
  });
});
