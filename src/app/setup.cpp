#include "app/setup.hpp"

#include "app/deep_link.hpp"
#include "app/handlers.hpp"
#include "app/overlay_window.hpp"
#include "app/tray.hpp"
#include "app/window_labels.hpp"
#include "core/log/log.hpp"
#include "hotkey/hotkey.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

void register_all(platform::Shell& shell, const SetupInput& in) {
  auto& gs = shell.shortcuts();
  if (present(in.keyboard_hotkey)) {
    if (auto r = hotkey::register_shortcut(gs, *in.keyboard_hotkey); r)
      QV_INFO(kTarget, "Global hotkey registered: {}", *in.keyboard_hotkey);
    else
      QV_ERROR(kTarget, "Failed to register global hotkey: {}", r.error());
  }
  const auto& s = in.settings;
  if (present(s.translate_hotkey)) {
    if (auto r = hotkey::register_shortcut(gs, *s.translate_hotkey); r)
      QV_INFO(kTarget, "Translate hotkey registered: {}", *s.translate_hotkey);
    else
      QV_ERROR(kTarget, "Failed to register translate hotkey '{}': {}", *s.translate_hotkey, r.error());
  }
  if (present(s.polish_hotkey)) {
    if (auto r = hotkey::register_shortcut(gs, *s.polish_hotkey); r)
      QV_INFO(kTarget, "Polish hotkey registered: {}", *s.polish_hotkey);
    else
      QV_ERROR(kTarget, "Failed to register polish hotkey '{}': {}", *s.polish_hotkey, r.error());
  }
}

}  // namespace

platform::Status setup_app(platform::Shell& shell, const SetupInput& in, const SetupServices& sv) {
  // Updater and launch at login (the latter is the shell's autostart facility).
  if (sv.add_updater) sv.add_updater(shell);

  // Deep links.
  shell.listen(std::string(platform::kDeepLinkEvent),
               [&shell](const platform::Json& payload) { on_deep_link(shell, payload); });

  // Shared state.
  if (sv.create_state) sv.create_state(in.settings);

  // Tray. An unusable embedded icon is a packaging fault: the start stops.
  auto icon = decode_tray_icon(in.tray_icon_png);
  if (!icon) return std::unexpected(icon.error());
  platform::TraySpec tray;
  tray.icon = std::move(*icon);
  tray.tooltip = kTrayTooltip;
  tray.menu = tray_menu();
  tray.on_menu = [&shell](std::string_view id) { on_tray_menu_event(shell, id); };
  tray.on_icon = [&shell](const platform::TrayIconEvent& e) { on_tray_icon_event(shell, e); };
  // A desktop without a usable tray still gets the program's windows and shortcuts.
  if (auto r = shell.create_tray(std::move(tray)); !r) QV_WARN(kTarget, "Tray icon not shown: {}", r.error());

  // Shortcuts; a failed registration does not stop the setup.
  register_all(shell, in);

  // Background tasks, not awaited. Neither exists yet in every build.
  if (sv.spawn_connection_manager) sv.spawn_connection_manager();
  if (sv.spawn_update_task) sv.spawn_update_task();

  // The main window is declared by the context.
  if (!shell.window(kMainWindow)) return std::unexpected("Failed to get main window");

  // The overlay, hidden, placed on the monitor it opened on.
  auto overlay = shell.create_window(overlay_window_spec());
  if (!overlay) return std::unexpected(overlay.error());
  if (auto monitor = (*overlay)->current_monitor()) {
    const auto at = overlay::overlay_position(overlay::monitor_logical_frame(*monitor));
    (void)(*overlay)->set_position(at.x, at.y);
  }
  if (sv.convert_overlay_panel) sv.convert_overlay_panel(**overlay);
  QV_INFO(kTarget, "Overlay window pre-created (hidden)");

  // Monitors and the trigger power assertion.
  if (sv.start_typing_monitor) sv.start_typing_monitor();
  if (sv.set_input_trigger_activity) {
    const auto& t = in.settings.voice_input_trigger;
    sv.set_input_trigger_activity(t.mouse != config::MouseTrigger::Disabled ||
                                  t.touchpad != config::TouchpadTrigger::Disabled);
  }
  if (sv.start_mouse_monitor) sv.start_mouse_monitor();
  if (sv.start_touchpad_monitor) sv.start_touchpad_monitor();

  QV_INFO(kTarget, "Quillvox initialized successfully");
  return {};
}

}  // namespace qv::app
