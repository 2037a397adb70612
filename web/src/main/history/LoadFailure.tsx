// A failed load, shown where the list goes (never as an empty page), with a
// retry. Shared by the history and glossary pages.
export function LoadFailure({ message, retryLabel, onRetry }: { message: string; retryLabel: string; onRetry: () => void }) {
  return (
    <div className="qv-banner-error qv-load-error" role="alert">
      <span>{message}</span>
      <button type="button" className="btn-ghost" onClick={onRetry}>{retryLabel}</button>
    </div>
  );
}
