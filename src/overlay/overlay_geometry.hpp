// Where the recording overlay goes and how it flies to the text caret: pure
// functions of screen frames, monitors and frame numbers, so tables of cases
// pin them. Every point is in logical units in desktop coordinates (origin at
// the primary screen's top-left corner); monitors come in physical pixels with
// their scale factor, as the shell reports them.
//
// Threading: none; every function may be called from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/geometry.hpp"
#include "platform/shell.hpp"

namespace qv::overlay {

inline constexpr double kOverlayWidth = 720;
inline constexpr double kOverlayHeight = 160;

// The overlay centred horizontally on a screen frame, its top at 78 % of the
// frame's height less half the overlay.
platform::Point overlay_position(const platform::Rect& screen);

// A monitor's frame in logical units, its origin included (a second monitor
// lies beside the first, not at 0,0). A scale of 0 or less counts as 1.
platform::Rect monitor_logical_frame(const platform::MonitorInfo& monitor);

// Placement of a show: on the screen under the pointer when known, else on
// the monitor that holds the window; none leaves the window where it is.
std::optional<platform::Point> overlay_placement(const std::optional<platform::Rect>& pointer_screen,
                                                 const std::optional<platform::MonitorInfo>& window_monitor);

// ---- The overlay page's own window ----

// The overlay page may size and move its own window (the copy cards cover the
// monitor); what it leaves out stays as it is.
struct PageWindowRequest {
  std::optional<platform::Size> size;
  std::optional<platform::Point> position;
};

// The window's frame after the page's request, kept on `monitor` (logical
// units): no larger than the monitor, and moved just far enough that all of
// it lies on the monitor. `current` fills what the request leaves out; when
// unknown, the default overlay size at the monitor's origin. Error: a size
// that is not above 0, or a number that is not finite.
std::expected<platform::Rect, std::string> page_window_frame(const std::optional<platform::Rect>& current,
                                                             const PageWindowRequest& request,
                                                             const platform::Rect& monitor);

// ---- Fly to the caret ----

inline constexpr int kFlyFrames = 28;
inline constexpr std::chrono::milliseconds kFlyFrameInterval{16};
inline constexpr std::int64_t kFlyDurationMs = kFlyFrames * kFlyFrameInterval.count();  // announced: 448
inline constexpr std::chrono::milliseconds kFlyFinalPause{32};
// Without a caret or a known screen the overlay flies here.
inline constexpr platform::Point kFlyFallbackCaret{640, 400};
// Outer positions of a window whose monitor is unknown are read at this scale.
inline constexpr double kUnknownMonitorScale = 2.0;

struct FlyCaret {
  platform::Point point;
  bool guessed = false;  // neither a caret nor a screen was known
};

// The caret, else a point low in the middle of the screen under the pointer,
// else the fixed fallback.
FlyCaret fly_caret(const std::optional<platform::Point>& caret, const std::optional<platform::Rect>& pointer_screen);

// Top-left corner that puts the overlay's centre on the caret.
platform::Point fly_target(platform::Point caret);

// The window's outer position in pixels read in logical units.
platform::Point fly_start(platform::Point outer_px, const std::optional<platform::MonitorInfo>& monitor);

struct FlyFrame {
  double t = 0;
  double eased = 0;  // ease-out cubic of t
  platform::Point position;
  double opacity = 1;
};

// Frame `i` of 1..kFlyFrames; the last lands exactly on `target` at opacity 0.
FlyFrame fly_frame(int i, platform::Point start, platform::Point target);

}  // namespace qv::overlay
