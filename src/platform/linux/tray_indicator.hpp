// The tray on Linux: an Ayatana AppIndicator with a GTK menu. The indicator
// protocol has no left-click or tooltip; the middle click activates "show"
// (the first menu item), and the tooltip becomes the indicator's title.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace qv::platform::gtk {

class TrayIndicator {
 public:
  // Writes the icon to `icon_dir` (indicators take a file; a folder of this
  // user's only, see private_dir.hpp) and shows the tray. Fails, showing
  // nothing, when the icon cannot be written there.
  static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(TraySpec spec,
                                                                          const std::filesystem::path& icon_dir,
                                                                          const std::string& id);
  ~TrayIndicator();

 private:
  TrayIndicator() = default;
  static void on_activate(GtkMenuItem* item, gpointer self);
  TraySpec spec_;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace qv::platform::gtk
