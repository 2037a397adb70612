// The overlay window that setup pre-creates, and where it goes on a monitor.
#pragma once

#include <optional>
#include <utility>

#include "platform/shell.hpp"

namespace qv::app {

inline constexpr double kOverlayWidth = 720;
inline constexpr double kOverlayHeight = 160;

platform::WindowSpec overlay_window_spec();

// Logical position: horizontally centred, in the lower part of the monitor,
// offset by the monitor's own origin so a second monitor places it on itself.
std::pair<double, double> overlay_position(const platform::MonitorInfo& monitor);

}  // namespace qv::app
