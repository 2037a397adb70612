// The application in front, bringing one back, and the screens and pointer.
//
// Answers are raw facts; the decisions (which answer counts, what is logged)
// live in src/desktop. Implementations are safe to call from several threads
// at once and never block longer than the limits stated below.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"

namespace qv::platform {

// What a helper tool printed. `started` false: it could not be run at all.
// `exit_code` none: it was ended by a signal (or killed at its time limit).
struct ToolAnswer {
  std::string tool;  // the tool's name, for the logs
  bool started = false;
  std::optional<int> exit_code;
  std::string output;  // raw standard output, not necessarily UTF-8
};

enum class ActivateStatus { Activated, TimedOut, Failed };

struct ActivateOutcome {
  ActivateStatus status = ActivateStatus::Failed;
  std::string error;  // Failed: what went wrong, for the log
};

// The pid a tool printed: white space trimmed, a signed 32-bit decimal
// (optional sign); none for anything else. Pure.
std::optional<int32_t> parse_pid_text(std::string_view text);

class Frontmost {
 public:
  virtual ~Frontmost() = default;
  // The window system's own answer (may be 0 or negative when it has none).
  virtual std::optional<int32_t> frontmost_pid() = 0;
  virtual std::optional<std::string> frontmost_name() = 0;
  // The second route, used when the window system's first answer is missing
  // (a helper tool, or another query of the window system); the answer is
  // the pid (or the name) as text. Bounded by a time limit of 2 s.
  virtual ToolAnswer query_frontmost_pid_tool() = 0;
  virtual ToolAnswer query_frontmost_name_tool() = 0;
  // Asks for the process's window to be brought to the front and waits at
  // most `limit_ms` for it to happen.
  virtual ActivateOutcome activate(int32_t pid, int64_t limit_ms) = 0;
  // Pointer position and screen frames (primary first), global coordinates.
  virtual std::optional<Point> pointer() = 0;
  virtual std::vector<Rect> screens() = 0;
};

}  // namespace qv::platform
