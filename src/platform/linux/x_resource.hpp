// The process behind a window, asked of the X server (X-Resource extension,
// QueryClientIds): it knows the pid of each local client, whatever the
// window's own properties say or leave out.
//
// Threading: the caller holds the connection's lock. Failure: none when the
// server lacks the extension, the window's client is not local, or the
// window is gone.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace qv::platform::linux_backend {

std::optional<int32_t> window_client_pid(Display* d, Window w);

}  // namespace qv::platform::linux_backend
