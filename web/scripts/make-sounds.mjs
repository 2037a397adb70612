// Writes the start and stop sounds (16-bit PCM, mono, 44100 Hz) into
// public/sounds/. Run with node when the sounds change; the output is kept in
// the repository.
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const RATE = 44100;

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s)) * 32767), i * 2));
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVE", 8);
  head.write("fmt ", 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// Two soft sine notes with a quick attack and an exponential release.
function chime(seconds, notes) {
  const n = Math.round(seconds * RATE);
  const out = new Float64Array(n);
  for (const { freq, start, length, level } of notes) {
    const from = Math.round(start * RATE);
    const len = Math.round(length * RATE);
    for (let i = 0; i < len && from + i < n; i++) {
      const t = i / RATE;
      const attack = Math.min(1, t / 0.008);
      const release = Math.exp((-5 * i) / len);
      out[from + i] += level * attack * release * Math.sin(2 * Math.PI * freq * t);
    }
  }
  // A short fade at the very end so the file never ends on a click.
  const tail = Math.round(0.01 * RATE);
  for (let i = 0; i < tail; i++) out[n - 1 - i] *= i / tail;
  return Array.from(out);
}

const dir = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "sounds");
writeFileSync(
  join(dir, "start.wav"),
  wav(chime(0.25, [
    { freq: 660, start: 0, length: 0.12, level: 0.35 },
    { freq: 990, start: 0.08, length: 0.17, level: 0.35 },
  ])),
);
writeFileSync(
  join(dir, "stop.wav"),
  wav(chime(0.38, [
    { freq: 880, start: 0, length: 0.16, level: 0.35 },
    { freq: 587, start: 0.12, length: 0.26, level: 0.35 },
  ])),
);
