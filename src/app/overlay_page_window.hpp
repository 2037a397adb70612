// The overlay page's requests on its own window: hide it, size it, move it
// ("shell:window_hide", "shell:window_set_size" {width, height},
// "shell:window_set_position" {x, y}, logical units). Sizes and positions are
// kept on the monitor under the pointer; a request from any other window's
// page is refused, so the overlay page never moves the main window.
//
// Threading: main thread; `reply` is called once on the main thread, maybe
// later (the placement waits for the pointer's monitor on `executor`).
// Lifetime: `overlay` must outlive the tasks started on `executor`.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "app/shell_overlay.hpp"
#include "platform/shell.hpp"

namespace qv::app {

void serve_overlay_page_window(platform::Shell& shell, ShellOverlay& overlay, boost::asio::any_io_executor executor,
                               platform::PageRequest request, platform::PageReply reply);

}  // namespace qv::app
