// The desktop shell on Linux/X11: GtkApplication (single instance over the
// session bus), GTK3 windows with WebKitGTK 4.1 web views, an AppIndicator
// tray, XGrabKey shortcuts and an XDG autostart entry. While its loop runs,
// SIGTERM, SIGINT and SIGHUP end it as exit(0) does (quit_signals.hpp).
#pragma once

#include <memory>

#include "platform/shell.hpp"

namespace qv::platform::gtk {

// argv is kept: a second launch forwards it to the first instance, and a
// restart executes the program again with it.
std::unique_ptr<Shell> make_linux_shell(int argc, char** argv);

}  // namespace qv::platform::gtk
