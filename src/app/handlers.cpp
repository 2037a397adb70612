#include "app/handlers.hpp"

#include "app/window_labels.hpp"
#include "core/log/log.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";

}  // namespace

// Show and focus failures are ignored: the user can try again from the tray.
void show_main(platform::Shell& shell) {
  if (auto* main = shell.window(kMainWindow)) {
    (void)main->show();
    (void)main->set_focus();
  }
}

bool on_window_event(platform::Shell&, platform::Window& window, platform::WindowEvent event) {
  if (event != platform::WindowEvent::CloseRequested) return false;
  (void)window.hide();
  QV_INFO(kTarget, "Window close requested — hidden to tray instead of quitting");
  return true;
}

void on_tray_icon_event(platform::Shell& shell, const platform::TrayIconEvent& event) {
  if (event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) show_main(shell);
}

void on_tray_menu_event(platform::Shell& shell, std::string_view menu_id) {
  if (menu_id == "show") {
    show_main(shell);
  } else if (menu_id == "settings") {
    show_main(shell);
    if (auto* main = shell.window(kMainWindow)) main->emit("open_settings", nullptr);
  } else if (menu_id == "quit") {
    shell.exit(0);
  }
}

void on_second_instance(platform::Shell& shell, const std::vector<std::string>&, const std::string&) {
  QV_INFO(kTarget, "Second-instance launch attempt — bringing main window forward");
  if (auto* main = shell.window(kMainWindow)) {
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
  }
}

}  // namespace qv::app
