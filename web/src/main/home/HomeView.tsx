// The home view: record button, level meter, transcript, notices and cards.
export function HomeView() {
  return null;
}
