#include "app/overlay_window.hpp"

#include "app/window_labels.hpp"

namespace qv::app {

platform::WindowSpec overlay_window_spec() {
  platform::WindowSpec s;
  s.label = std::string(kOverlayWindow);
  s.url = "/overlay";
  s.title = "Quillvox Overlay";
  s.width = kOverlayWidth;
  s.height = kOverlayHeight;
  s.visible = false;
  s.transparent = true;
  s.decorations = false;
  s.resizable = false;
  s.focus = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  return s;
}

std::pair<double, double> overlay_position(const platform::MonitorInfo& m) {
  double scale = m.scale > 0 ? m.scale : 1.0;
  double x = (m.width / scale - kOverlayWidth) * 0.5;
  double y = m.height / scale * 0.78 - 80;
  return {m.x / scale + x, m.y / scale + y};
}

platform::Point overlay_centre(const platform::Rect& f, const std::optional<platform::MonitorInfo>& monitor) {
  const double s = monitor && monitor->scale > 0 ? monitor->scale : 2.0;
  return {f.x / s + f.width / s * 0.5, f.y / s + f.height / s * 0.5};
}

}  // namespace qv::app
