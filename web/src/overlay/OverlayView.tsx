// Placeholder of the recording overlay: an empty transparent area until the
// real view lands.
export function OverlayView() {
  return <div className="overlay" aria-hidden="true" />;
}
