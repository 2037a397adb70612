// The desktop services one process uses, built once over its platform
// facilities: the focus and caret queries, the clipboard and paste, and text
// injection. Lives as long as the process (delayed clipboard restores and the
// collector's threads refer to it).
#pragma once

#include "desktop/focus_queries.hpp"
#include "injector/clipboard_paste.hpp"
#include "injector/text_injector.hpp"

namespace qv::injector {

struct DesktopServices {
  DesktopServices(platform::DesktopPorts ports, InjectionMethodSource& method)
      : focus(ports), clipboard(ports), injector(ports, focus, clipboard, method) {}

  desktop::FocusQueries focus;
  ClipboardPaster clipboard;
  TextInjector injector;
};

}  // namespace qv::injector
