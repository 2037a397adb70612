#include "overlay/overlay_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace qv::overlay {
namespace {

// Placed so the overlay sits in the lower part of the screen, clear of the
// dock or task bar but near where the eye rests when typing.
constexpr double kVerticalFraction = 0.78;
constexpr double kCaretFallbackFraction = 0.55;
// The overlay stays fully opaque over the first part of its flight.
constexpr double kOpacityHold = 0.3;

}  // namespace

platform::Point overlay_position(const platform::Rect& s) {
  return {s.x + (s.width - kOverlayWidth) * 0.5, s.y + s.height * kVerticalFraction - kOverlayHeight * 0.5};
}

platform::Rect monitor_logical_frame(const platform::MonitorInfo& m) {
  const double scale = m.scale > 0 ? m.scale : 1.0;
  return {m.x / scale, m.y / scale, m.width / scale, m.height / scale};
}

std::optional<platform::Point> overlay_placement(const std::optional<platform::Rect>& pointer_screen,
                                                 const std::optional<platform::MonitorInfo>& window_monitor) {
  if (pointer_screen) return overlay_position(*pointer_screen);
  if (window_monitor) return overlay_position(monitor_logical_frame(*window_monitor));
  return std::nullopt;
}

std::expected<platform::Rect, std::string> page_window_frame(const std::optional<platform::Rect>& current,
                                                             const PageWindowRequest& request,
                                                             const platform::Rect& monitor) {
  if (request.size) {
    const auto [w, h] = *request.size;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
      return std::unexpected("invalid window size: width and height must be numbers above 0");
  }
  if (request.position && (!std::isfinite(request.position->x) || !std::isfinite(request.position->y)))
    return std::unexpected("invalid window position: x and y must be numbers");
  platform::Rect f = current.value_or(platform::Rect{monitor.x, monitor.y, kOverlayWidth, kOverlayHeight});
  if (request.size) {
    f.width = request.size->width;
    f.height = request.size->height;
  }
  if (request.position) {
    f.x = request.position->x;
    f.y = request.position->y;
  }
  f.width = std::min(f.width, monitor.width);
  f.height = std::min(f.height, monitor.height);
  f.x = std::clamp(f.x, monitor.x, monitor.x + monitor.width - f.width);
  f.y = std::clamp(f.y, monitor.y, monitor.y + monitor.height - f.height);
  return f;
}

FlyCaret fly_caret(const std::optional<platform::Point>& caret, const std::optional<platform::Rect>& screen) {
  if (caret) return {*caret, false};
  if (screen) return {{screen->x + screen->width * 0.5, screen->y + screen->height * kCaretFallbackFraction}, false};
  return {kFlyFallbackCaret, true};
}

platform::Point fly_target(platform::Point caret) {
  return {caret.x - kOverlayWidth * 0.5, caret.y - kOverlayHeight * 0.5};
}

platform::Point fly_start(platform::Point px, const std::optional<platform::MonitorInfo>& monitor) {
  const double scale = monitor && monitor->scale > 0 ? monitor->scale : kUnknownMonitorScale;
  return {px.x / scale, px.y / scale};
}

FlyFrame fly_frame(int i, platform::Point start, platform::Point target) {
  FlyFrame f;
  f.t = static_cast<double>(i) / kFlyFrames;
  const double rest = 1 - f.t;
  f.eased = 1 - rest * rest * rest;
  // The last frame is the target itself, free of rounding.
  f.position = i >= kFlyFrames ? target
                               : platform::Point{start.x + (target.x - start.x) * f.eased,
                                                 start.y + (target.y - start.y) * f.eased};
  if (f.t >= kOpacityHold) {
    const double u = (f.t - kOpacityHold) / (1 - kOpacityHold);
    f.opacity = std::max(0.0, 1 - u * u);
  }
  return f;
}

}  // namespace qv::overlay
