// The desktop port on the focus queries and the text injector of the
// platform layer (simulated or real desktop alike).
#pragma once

#include "injector/desktop_services.hpp"
#include "session/recording_ports.hpp"

namespace qv::session {

class ServicesDesktop final : public DesktopPort {
 public:
  // `services` must outlive this object.
  explicit ServicesDesktop(injector::DesktopServices& services) : s_(services) {}

  std::optional<std::int32_t> get_frontmost_app_pid() override { return s_.focus.get_frontmost_app_pid(); }
  std::optional<std::string> get_frontmost_app_name() override { return s_.focus.get_frontmost_app_name(); }
  bool activate_app_by_pid(std::int32_t pid) override { return s_.focus.activate_app_by_pid(pid); }
  std::optional<platform::Rect> get_cursor_screen_frame() override { return s_.focus.get_cursor_screen_frame(); }
  std::optional<std::string> get_focused_input_context() override { return s_.focus.get_focused_input_context(); }
  std::optional<std::string> snapshot_focused_text() override { return s_.focus.snapshot_focused_text(); }
  std::optional<platform::Point> get_focused_element_position() override {
    return s_.focus.get_focused_element_position();
  }
  Result<void> inject_at_cursor(std::string_view text) override {
    std::lock_guard typing(s_.injection_lock);
    return s_.injector.inject_at_cursor(text);
  }

 private:
  injector::DesktopServices& s_;
};

}  // namespace qv::session
