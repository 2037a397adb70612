import { afterEach, expect, it } from "vitest";
import * as api from "../src/native/api";
import { Channel, setTransport } from "../src/native/bridge";

afterEach(() => setTransport(null));

const channel = new Channel();
// Each wrapper against the command name and argument keys of the program's table.
it.each([
  [() => api.getSettings(), "get_settings", {}],
  [() => api.updateSettings({ theme: "dark" }), "update_settings", { settings: { theme: "dark" } }],
  [() => api.updateMicPreferences([{ id: "a" }]), "update_mic_preferences", { preferences: [{ id: "a" }] }],
  [() => api.setLaunchAtLogin(true), "set_launch_at_login", { enabled: true }],
  [() => api.processSelectedText("polish"), "process_selected_text", { action: "polish" }],
  [() => api.respondDeviceRemember(false), "respond_device_remember", { accepted: false }],
  [() => api.updateAuthState(true, "tok"), "update_auth_state", { isSignedIn: true, authToken: "tok" }],
  [() => api.updateAuthState(false), "update_auth_state", { isSignedIn: false }],
  [() => api.downloadAndInstallUpdate(channel), "download_and_install_update", { onEvent: { __qvChannel: channel.id } }],
  [() => api.setOverlayInteractive(true), "set_overlay_interactive", { interactive: true }],
  [() => api.logFrontend("hi"), "log_frontend", { message: "hi" }],
  [() => api.stopRecording(), "stop_recording", {}],
])("%#: invokes %s with %o", async (call, cmd, args) => {
  const sent: unknown[] = [];
  setTransport(async (m) => sent.push(JSON.parse(JSON.stringify(m))));
  await call();
  expect(sent).toEqual([{ cmd, args }]);
});
