// The fly-away sounds, synthesised (no files): a falling noise sweep with a
// falling tone, then a short landing tick. Any audio failure is ignored.
type Ctor = new () => AudioContext;

function withContext(closeAfterMs: number, build: (ctx: AudioContext) => void, Context?: Ctor): void {
  try {
    const C = Context ?? globalThis.AudioContext;
    if (!C) return;
    const ctx = new C();
    build(ctx);
    setTimeout(() => void ctx.close().catch(() => {}), closeAfterMs);
  } catch {
    // sound is decoration only
  }
}

function tone(ctx: AudioContext, from: number, to: number, glide: number, gain0: number, fade: number, stop: number) {
  const t = ctx.currentTime;
  const osc = ctx.createOscillator();
  osc.type = "sine";
  osc.frequency.setValueAtTime(from, t);
  osc.frequency.exponentialRampToValueAtTime(to, t + glide);
  const g = ctx.createGain();
  g.gain.setValueAtTime(gain0, t);
  g.gain.exponentialRampToValueAtTime(0.001, t + fade);
  osc.connect(g).connect(ctx.destination);
  osc.start(t);
  osc.stop(t + stop);
}

export function playFlySound(Context?: Ctor): void {
  withContext(
    500,
    (ctx) => {
      const t = ctx.currentTime;
      const length = Math.floor(ctx.sampleRate * 0.2);
      const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < length; i++) data[i] = (Math.random() * 2 - 1) * (1 - i / length);
      const noise = ctx.createBufferSource();
      noise.buffer = buffer;
      const band = ctx.createBiquadFilter();
      band.type = "bandpass";
      band.Q.value = 1.5;
      band.frequency.setValueAtTime(2000, t);
      band.frequency.exponentialRampToValueAtTime(500, t + 0.18);
      const g = ctx.createGain();
      g.gain.setValueAtTime(0.25, t);
      g.gain.exponentialRampToValueAtTime(0.001, t + 0.2);
      noise.connect(band).connect(g).connect(ctx.destination);
      noise.start(t);
      noise.stop(t + 0.22);
      tone(ctx, 800, 200, 0.2, 0.08, 0.2, 0.22);
    },
    Context,
  );
}

export function playLandingTick(Context?: Ctor): void {
  withContext(300, (ctx) => tone(ctx, 1200, 800, 0.06, 0.3, 0.08, 0.1), Context);
}
