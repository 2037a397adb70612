// The settings view's glossary page: terms recognition should get right.
export function GlossarySection() {
  return null;
}
