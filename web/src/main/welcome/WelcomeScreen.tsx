// The signed-out screen: product, slogan and the sign-in choices.
export function WelcomeScreen() {
  return null;
}
