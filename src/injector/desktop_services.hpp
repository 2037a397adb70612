// The desktop services one process uses, built once over its platform
// facilities: the focus and caret queries, the clipboard and paste, and text
// injection. Lives as long as the process (delayed clipboard restores and the
// collector's threads refer to it).
#pragma once

#include <mutex>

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
  // Held by whoever types into another application (a recording's stop, a
  // pushed-text delivery) for the whole typing and its checks, so two texts
  // never interleave and never clobber each other's clipboard.
  std::mutex injection_lock;
};

}  // namespace qv::injector
