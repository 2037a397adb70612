// The setup step: wires the subsystems together once the shell's loop runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config/settings.hpp"
#include "platform/shell.hpp"

namespace qv::app {

// The start points of the other subsystems. Each is optional: an empty one is
// skipped, so the shell can be brought up (and tested) before they exist.
struct SetupServices {
  std::function<void(platform::Shell&)> add_updater;                      // updater plugin
  std::function<void(const config::Settings&)> create_state;              // AppState + store_settings + manage
  std::function<void()> spawn_connection_manager;                         // on the async runtime
  std::function<void()> spawn_update_task;                                // on the async runtime
  std::function<void(platform::Window& overlay)> convert_overlay_panel;   // non-activating panel, not raised
  std::function<void()> start_typing_monitor;                             // thread "keyboard-monitor"
  std::function<void(bool enabled)> set_input_trigger_activity;           // trigger power assertion
  std::function<void()> start_mouse_monitor;
  std::function<void()> start_touchpad_monitor;                           // with its wake observer
};

struct SetupInput {
  config::Settings settings;
  std::optional<std::string> keyboard_hotkey;  // none when the keyboard trigger is off or blank
  std::span<const std::uint8_t> tray_icon_png;
};

platform::Status setup_app(platform::Shell& shell, const SetupInput& input, const SetupServices& services);

}  // namespace qv::app
