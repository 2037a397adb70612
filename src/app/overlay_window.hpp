// The overlay window that setup pre-creates.
#pragma once

#include <optional>

#include "overlay/overlay_geometry.hpp"
#include "platform/geometry.hpp"
#include "platform/shell.hpp"

namespace qv::app {

inline constexpr double kOverlayWidth = overlay::kOverlayWidth;
inline constexpr double kOverlayHeight = overlay::kOverlayHeight;

// Hidden, transparent, a non-activating panel once setup has prepared it.
platform::WindowSpec overlay_window_spec();

// The window's centre in logical units from its frame in pixels and its
// monitor's scale (2.0 when the monitor is unknown).
platform::Point overlay_centre(const platform::Rect& frame, const std::optional<platform::MonitorInfo>& monitor);

}  // namespace qv::app
