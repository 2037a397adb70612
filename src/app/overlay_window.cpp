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
  s.panel = true;
  return s;
}

platform::Point overlay_centre(const platform::Rect& f, const std::optional<platform::MonitorInfo>& monitor) {
  const double s = monitor && monitor->scale > 0 ? monitor->scale : overlay::kUnknownMonitorScale;
  return {f.x / s + f.width / s * 0.5, f.y / s + f.height / s * 0.5};
}

}  // namespace qv::app
