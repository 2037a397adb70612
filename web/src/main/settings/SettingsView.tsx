// The settings view: a sidebar of pages that edit the user's settings.
export function SettingsView(_props: { onClose(): void }) {
  return null;
}
