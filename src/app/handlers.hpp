// The small handlers installed at start: window close, tray, second launch.
// All run on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace qv::app {

// Shows and focuses the main window.
void show_main(platform::Shell& shell);
// Refuses every close request: the window is hidden and the app stays in the tray.
bool on_window_event(platform::Shell& shell, platform::Window& window, platform::WindowEvent event);
void on_tray_icon_event(platform::Shell& shell, const platform::TrayIconEvent& event);
void on_tray_menu_event(platform::Shell& shell, std::string_view menu_id);
void on_second_instance(platform::Shell& shell, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace qv::app
