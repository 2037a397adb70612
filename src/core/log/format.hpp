// The one log line format of the program, for files and standard error alike:
//   2025-03-01 14:02:03.045 [INFO ] murmelin — Starting Quillvox...
// Local time (honours TZ), milliseconds truncated, level padded to five.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/log/log.hpp"

namespace qv::log {

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// Appends one line (without the line break) to `out`; the target and the
// message are escaped (line_escape.hpp), so the line never breaks early. The record's own time is
// ignored in favour of `time`, so callers can pin it. Thread-safe (localtime_r).
void format_log_line(std::string& out, std::chrono::system_clock::time_point time, const Record& record);

}  // namespace qv::log
