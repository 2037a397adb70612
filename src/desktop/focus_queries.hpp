// Questions about the user's desktop: the application in front, bringing it
// back, the focused field's text and caret, whether the focus is a text input,
// and the screen under the pointer.
//
// Every query answers an empty result (none, false, Unknown) rather than an
// error. Queries keep no state and may run on several threads at once; they
// block the caller for the platform calls (`ax_snapshot` also for 40 ms,
// `activate_app_by_pid` for up to 1.2 s). Secure (password) fields are never
// read: a snapshot of one is a miss.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_ports.hpp"

namespace qv::desktop {

enum class InputDetection { Detected, NotDetected, Unknown };
std::string_view input_detection_name(InputDetection d);

// A text read from an element, and whether it came from its descendants.
struct ElementText {
  std::string text;
  bool by_walk = false;
};

// Pure parts, exposed for tests.
// The last 500 bytes of a longer text, cut forward to a character boundary and
// prefixed with "..."; shorter texts unchanged.
std::string cut_input_context(std::string_view text);
// The first screen whose half-open frame holds the point.
std::optional<platform::Rect> screen_containing(const std::vector<platform::Rect>& screens,
                                                platform::Point p);

inline constexpr int kWalkDepth = 4;
inline constexpr int kWalkBudget = 80;
inline constexpr int kWalkChildrenPerLevel = 50;
inline constexpr int64_t kActivateLimitMs = 1200;
inline constexpr int64_t kWakePauseMs = 40;
inline constexpr std::size_t kInputContextBytes = 500;

class FocusQueries {
 public:
  explicit FocusQueries(platform::DesktopPorts ports) : p_(ports) {}

  std::optional<int32_t> frontmost_pid_from_workspace();
  std::optional<int32_t> get_frontmost_app_pid();
  // Always valid UTF-8: bytes that are not become U+FFFD.
  std::optional<std::string> get_frontmost_app_name();
  bool activate_app_by_pid(int32_t pid);
  void enable_manual_accessibility(int32_t pid);

  // The three-tier read of the focused field's text. Not guarded: callers
  // other than the ones below wrap it themselves.
  std::optional<std::string> ax_snapshot();
  std::optional<std::string> snapshot_focused_text();
  std::optional<int64_t> get_caret_offset();
  std::optional<std::string> get_focused_input_context();
  InputDetection detect_text_input();
  std::optional<platform::Point> get_focused_element_position();
  std::optional<platform::Rect> get_cursor_screen_frame();

  // One element's text: its value, else its descendants' (see kWalk*).
  std::optional<ElementText> read_element_text(platform::AxElement& element);
  std::optional<std::string> find_text_in_children(platform::AxElement& element, int depth, int& budget);

 private:
  // Tiers 2 and 3: the application's own focused element.
  std::optional<std::string> read_app_focus(int32_t pid, bool after_wake);

  platform::DesktopPorts p_;
};

}  // namespace qv::desktop
