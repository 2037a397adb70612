// The log filter: a default level plus per-target levels, in the usual syntax
// "info", "warn,murmelin_lib::audio=debug", "off". A bare target enables every
// level for it; among the targets that are a prefix of a record's target the
// longest one decides. A value object, safe to share once built.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env/env_source.hpp"
#include "core/log/log.hpp"

namespace qv::log {

struct LogDirective {
  std::string target;          // never empty
  std::optional<Level> level;  // none = off
};

struct LogFilter {
  std::optional<Level> default_level;  // none = off
  std::vector<LogDirective> directives;

  // Parses the filter text; the error names the piece that could not be used.
  static std::expected<LogFilter, std::string> parse(std::string_view text);
  static LogFilter info() { return {Level::Info, {}}; }

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any record can pass with; none when all is off.
  std::optional<Level> max_level() const;
};

// Level names as the filter accepts them (case-insensitive), "off" gives none.
std::expected<std::optional<Level>, std::string> parse_level_filter(std::string_view text);

// The filter from the log-filter environment variable, else "info". An unusable
// value is reported on standard error and "info" is used, so a mistyped variable
// never keeps the program from starting. An empty value counts as unset.
LogFilter build_log_filter(const env::EnvSource& env);

}  // namespace qv::log
