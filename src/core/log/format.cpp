#include "core/log/format.hpp"

#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "core/log/line_escape.hpp"

namespace qv::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

void format_log_line(std::string& out, std::chrono::system_clock::time_point time, const Record& record) {
  using namespace std::chrono;
  // Floor, not truncation towards zero, so times before the epoch stay right.
  const auto ms_total = floor<milliseconds>(time.time_since_epoch()).count();
  auto secs = ms_total / 1000;
  auto ms = ms_total % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  char stamp[40] = "0000-00-00 00:00:00";
  if (localtime_r(&t, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string_view target = record.target.empty() ? std::string_view("<unknown>") : record.target;
  fmt::format_to(std::back_inserter(out), "{}.{:03} [{:<5}] ", stamp, ms, level_name(record.level));
  // The one place a record becomes a line: nothing a field holds can end it.
  append_escaped_for_line(out, target);
  out += " \u2014 ";
  append_escaped_for_line(out, record.message);
}

}  // namespace qv::log
