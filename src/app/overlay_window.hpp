// The overlay window that setup pre-creates, and where it goes on a monitor.
#pragma once

#include <optional>
#include <utility>

#include "platform/geometry.hpp"
#include "platform/shell.hpp"

namespace qv::app {

inline constexpr double kOverlayWidth = 720;
inline constexpr double kOverlayHeight = 160;

platform::WindowSpec overlay_window_spec();

// Logical position: horizontally centred, in the lower part of the monitor,
// offset by the monitor's own origin so a second monitor places it on itself.
std::pair<double, double> overlay_position(const platform::MonitorInfo& monitor);

// The window's centre in logical units from its frame in pixels and its
// monitor's scale (2.0 when the monitor is unknown).
platform::Point overlay_centre(const platform::Rect& frame, const std::optional<platform::MonitorInfo>& monitor);

}  // namespace qv::app
