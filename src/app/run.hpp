// The library entry: loads the settings, assembles the application on the
// given desktop shell and runs its event loop. Returns the process exit code
// when the application quits. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/setup.hpp"
#include "app/shell_overlay.hpp"
#include "app/voice_input.hpp"
#include "config/settings.hpp"
#include "core/env/paths.hpp"
#include "platform/input_monitor.hpp"
#include "platform/power_assertions.hpp"
#include "platform/shell.hpp"

namespace qv::app {

int run(std::unique_ptr<platform::Shell> shell);

// The same with every input explicit, for tests.
struct RunOptions {
  env::Paths paths;
  std::function<config::Settings(const env::Paths&)> load_settings;  // empty: config::load_settings
  SetupServices services;
  // Replaces the command layer for the pages (tests that only watch what the
  // pages send); empty: the program's own dispatcher.
  std::function<void(platform::Shell&, platform::PageRequest, platform::PageReply)> commands;
  // Replaces the embedded web UI (tests that drive a page of their own).
  platform::AssetSource assets;
  // Holds the trigger activity while a gesture trigger is on; none: not held.
  platform::PowerAssertions* power = nullptr;
  // The microphones and the desktop the voice input works with. Without both
  // (or without `power`) the program runs without voice input and shortcut
  // presses are only traced. Used only with the default create_state.
  platform::AudioInput* audio_input = nullptr;
  std::optional<platform::DesktopPorts> desktop;
  // The listen-only input monitors behind the typing tip and the mouse and
  // touchpad triggers; absent ones leave their monitor off.
  platform::InputPorts input;
  VoiceInputOptions voice;
  // Called on the main thread once the state and the voice input exist.
  std::function<void(state::AppState&, VoiceInput&)> on_voice_ready;
  // Called on the main thread before the loop starts with the overlay's
  // controller (the overlay commands' receiver); it lives until run_with returns.
  std::function<void(ShellOverlay&)> on_overlay_ready;
  // Replaces the embedded tray icon (tests of a damaged icon).
  std::optional<std::vector<std::uint8_t>> tray_icon_png;
};
int run_with(platform::Shell& shell, RunOptions options);

}  // namespace qv::app
