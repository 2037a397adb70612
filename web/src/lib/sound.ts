// Short sounds of the pages, played through Web Audio: one context per page,
// created on first use, and decoded buffers cached by path.
export type SoundName = "start" | "stop";

interface SoundState {
  context: AudioContext | null;
  buffers: Map<string, AudioBuffer>;
}

const state: SoundState = { context: null, buffers: new Map() };

// For tests: drop the context and the cache.
export function resetSounds(): void {
  state.context = null;
  state.buffers.clear();
}

function context(): AudioContext {
  state.context ??= new AudioContext();
  return state.context;
}

const soundPath = (name: string) => `/sounds/${name}.wav`;

async function load(path: string): Promise<AudioBuffer> {
  const cached = state.buffers.get(path);
  if (cached) return cached;
  const reply = await fetch(path);
  if (!reply.ok) throw new Error(`${path}: HTTP ${reply.status}`);
  const buffer = await context().decodeAudioData(await reply.arrayBuffer());
  state.buffers.set(path, buffer);
  return buffer;
}

export const clampVolume = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

export async function playSound(name: SoundName, volume = 0.7): Promise<void> {
  let buffer: AudioBuffer;
  try {
    const ctx = context();
    if (ctx.state === "suspended") await ctx.resume();
    buffer = await load(soundPath(name));
  } catch (e) {
    console.warn("Failed to load sound:", e);
    return;
  }
  try {
    const ctx = context();
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const gain = ctx.createGain();
    gain.gain.value = clampVolume(volume);
    source.connect(gain);
    gain.connect(ctx.destination);
    source.start();
  } catch (e) {
    console.warn("Failed to play sound:", e);
  }
}

export async function preloadSounds(names: SoundName[] = ["start", "stop"]): Promise<void> {
  for (const name of names) {
    try {
      await load(soundPath(name));
    } catch (e) {
      console.warn("Failed to preload sound:", e);
    }
  }
}
