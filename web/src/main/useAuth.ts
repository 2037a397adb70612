// The sign-in as the views see it: the held user, whether a token is held,
// whether the start-up restore still runs, and sign-out.
import { useSelected } from "../store/observable";
import { useMainWindow } from "./context";

export function useAuth() {
  const { auth } = useMainWindow();
  const user = useSelected(auth, (s) => s.user);
  const isSignedIn = useSelected(auth, (s) => s.token !== null);
  const isLoading = useSelected(auth, (s) => s.isLoading);
  return { user, isSignedIn, isLoading, signOut: auth.signOut, getToken: auth.getToken };
}

export function useText() {
  const { store } = useMainWindow();
  useSelected(store, (s) => s.settings?.ui_language);
  return store.t;
}
