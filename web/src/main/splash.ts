// When the splash leaves: not before it has been up for 1800 ms and the store
// is initialised; it then fades for 500 ms and is done. Runs on the page's
// timers (fake ones in tests).
export const SPLASH_MIN_MS = 1800;
export const SPLASH_FADE_MS = 500;
// The store counts as initialised after this long even if the program never answers.
export const INIT_SAFETY_MS = 6000;

export function createSplashTiming(onFade: () => void, onDone: () => void, now: () => number = Date.now) {
  const shownAt = now();
  let initialized = false;
  let fading = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const settle = () => {
    if (fading || !initialized) return;
    const left = shownAt + SPLASH_MIN_MS - now();
    if (left > 0) {
      timer ??= setTimeout(() => {
        timer = null;
        settle();
      }, left);
      return;
    }
    fading = true;
    onFade();
    timer = setTimeout(() => {
      timer = null;
      onDone();
    }, SPLASH_FADE_MS);
  };
  return {
    initialized(value: boolean) {
      initialized ||= value;
      settle();
    },
    dispose() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

// Marks the store initialised when its start-up has not finished in time.
export function armInitSafety(isInitialized: () => boolean, force: () => void): () => void {
  const timer = setTimeout(() => {
    if (isInitialized()) return;
    console.warn("[Init] Safety timeout — forcing initialization with defaults");
    force();
  }, INIT_SAFETY_MS);
  return () => clearTimeout(timer);
}
