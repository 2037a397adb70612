// The settings view's account page: who is signed in, and signing out.
export function AccountSection() {
  return null;
}
