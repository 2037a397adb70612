// The home view's input level meter: 24 bars that scroll in the levels of a
// recording and fall away smoothly after it. The arithmetic is pure; the
// driver below runs the decay on animation frames (injected for tests).

export const BAR_COUNT = 24;
export const MIN_BAR = 0.04;
// Each decay step keeps this much of every bar.
export const DECAY = 0.88;
// Decay steps at most this often, whatever the display's frame rate.
export const DECAY_INTERVAL_MS = 33;
// Below this everything counts as silent and the loop stops.
export const SILENT = 0.01;

export interface Meter {
  bars: number[];
  level: number;
}

export const emptyMeter = (): Meter => ({ bars: new Array(BAR_COUNT).fill(0), level: 0 });

export function pushLevel(m: Meter, v: number): Meter {
  return { bars: [...m.bars.slice(1), Math.max(MIN_BAR, v)], level: v };
}

export const isSilent = (m: Meter) => m.level <= SILENT && m.bars.every((b) => b <= SILENT);

// One decay step; once everything is at or below the floor, all is zero.
export function decayStep(m: Meter): Meter {
  const next = { bars: m.bars.map((b) => b * DECAY), level: m.level * DECAY };
  return isSilent(next) ? emptyMeter() : next;
}

// The drawn height of bar i as a share of the meter (a little ripple across).
export function barRatio(value: number, i: number): number {
  return Math.max(MIN_BAR, Math.min(1, value * (0.12 * Math.sin(0.28 * i) + 0.88)));
}

export function levelTone(level: number): "red" | "amber" | "sage" {
  if (level > 0.8) return "red";
  if (level > 0.5) return "amber";
  return "sage";
}

export interface MeterPorts {
  frame(fn: () => void): unknown;
  cancelFrame(id: unknown): void;
  now(): number;
}

export const browserMeterPorts: MeterPorts = {
  frame: (fn) => requestAnimationFrame(() => fn()),
  cancelFrame: (id) => cancelAnimationFrame(id as number),
  now: () => performance.now(),
};

// Feeds levels while recording and decays after; `onChange` gets every new meter.
export function createMeterDriver(onChange: (m: Meter) => void, ports: MeterPorts = browserMeterPorts) {
  let meter = emptyMeter();
  let recording = false;
  let frame: unknown = null;
  let lastStep = 0;
  const show = (m: Meter) => {
    meter = m;
    onChange(m);
  };
  const stopDecay = () => {
    if (frame !== null) ports.cancelFrame(frame);
    frame = null;
  };
  const tick = () => {
    frame = null;
    const now = ports.now();
    if (now - lastStep >= DECAY_INTERVAL_MS) {
      lastStep = now;
      show(decayStep(meter));
    }
    if (!isSilent(meter)) frame = ports.frame(tick);
  };
  return {
    get: () => meter,
    setRecording(on: boolean) {
      if (on === recording) return;
      recording = on;
      stopDecay();
      if (on) return show(emptyMeter());
      if (isSilent(meter)) return;
      lastStep = ports.now();
      frame = ports.frame(tick);
    },
    level(v: number) {
      if (!recording || !Number.isFinite(v)) return;
      stopDecay();
      show(pushLevel(meter, v));
    },
    dispose: stopDecay,
  };
}
