// The real desktop on X11: EWMH for the application in front, AT-SPI 2 for
// accessibility, XTest for keys, xclip for the clipboard.
#pragma once

#include <memory>

#include "platform/desktop_ports.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/ewmh_frontmost.hpp"
#include "platform/linux/xclip_clipboard.hpp"
#include "platform/linux/xtest_keys.hpp"

namespace qv::platform::linux_backend {

// Owns one of each facility. Lives as long as the process (delayed clipboard
// restores refer to it). `runtime_clock` times the helper tools and must
// outlive it.
struct LinuxDesktop {
  explicit LinuxDesktop(runtime::Clock& runtime_clock) : frontmost(runtime_clock), clipboard(runtime_clock) {}

  EwmhFrontmost frontmost;
  AtspiAccessibility accessibility{frontmost};
  XTestKeys keys;
  XclipClipboard clipboard;
  SystemDesktopClock clock;

  DesktopPorts ports() { return DesktopPorts{frontmost, accessibility, keys, clipboard, clock}; }
};

}  // namespace qv::platform::linux_backend
