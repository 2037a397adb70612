// The settings view's history page: the user's transcripts kept by the service.
export function HistorySection() {
  return null;
}
