import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { clampVolume, playSound, preloadSounds, resetSounds } from "../src/lib/sound";

let gains: number[];
let fetches: string[];

class FakeAudioContext {
  state = "suspended";
  destination = {};
  resume = vi.fn(async () => void (this.state = "running"));
  decodeAudioData = vi.fn(async () => ({ duration: 0.25 }));
  createBufferSource() {
    return { buffer: null, connect: vi.fn(), start: vi.fn() };
  }
  createGain() {
    const node = { gain: { value: 1 }, connect: vi.fn() };
    queueMicrotask(() => gains.push(node.gain.value));
    return node;
  }
}

beforeEach(() => {
  gains = [];
  fetches = [];
  resetSounds();
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (path: string) => {
      fetches.push(path);
      return path.includes("missing") ? new Response("", { status: 404 }) : new Response(new ArrayBuffer(8));
    }),
  );
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it.each([
  [1.7, 1],
  [-0.2, 0],
  [0.35, 0.35],
  [Number.NaN, 0],
])("volume %s plays at gain %s", (volume, gain) => {
  expect(clampVolume(volume)).toBe(gain);
});

it("fetches and decodes each file once, then plays from the cache", async () => {
  await preloadSounds();
  await playSound("start", 1.7);
  await playSound("start");
  await Promise.resolve();
  expect(fetches).toEqual(["/sounds/start.wav", "/sounds/stop.wav"]);
  expect(gains).toEqual([1, 0.7]);
});

it("a file that cannot load is logged, never thrown", async () => {
  await expect(playSound("missing" as "start")).resolves.toBeUndefined();
  expect(console.warn).toHaveBeenCalledWith("Failed to load sound:", expect.any(Error));
});
