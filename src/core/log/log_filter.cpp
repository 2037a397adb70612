#include "core/log/log_filter.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "build_config.hpp"

namespace qv::log {
namespace {

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Module paths and log domains ("murmelin_lib::audio", "GLib-GIO").
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y;
         });
}

}  // namespace

std::expected<std::optional<Level>, std::string> parse_level_filter(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"error", Level::Error}, {"warn", Level::Warn}, {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace}};
  if (iequals(text, "off")) return std::optional<Level>{};
  for (const auto& [name, level] : kNames)
    if (iequals(text, name)) return std::optional<Level>{level};
  return std::unexpected(fmt::format("unknown level `{}`", text));
}

std::expected<LogFilter, std::string> LogFilter::parse(std::string_view text) {
  LogFilter spec{std::nullopt, {}};
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    auto part = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level_filter(part)) {
        spec.default_level = *level;
      } else if (valid_target(part)) {
        spec.directives.push_back({std::string(part), Level::Trace});
      } else {
        return std::unexpected(fmt::format("invalid directive `{}`", part));
      }
      continue;
    }
    if (part.find('=', eq + 1) != std::string_view::npos)
      return std::unexpected(fmt::format("invalid directive `{}`: more than one '='", part));
    auto target = trim(part.substr(0, eq));
    auto level_text = trim(part.substr(eq + 1));
    if (!valid_target(target)) return std::unexpected(fmt::format("invalid target in `{}`", part));
    auto level = parse_level_filter(level_text);
    if (!level) return std::unexpected(fmt::format("{} in `{}`", level.error(), part));
    spec.directives.push_back({std::string(target), *level});
  }
  return spec;
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  const LogDirective* best = nullptr;
  // Later directives for the same target override earlier ones (>=).
  for (const auto& d : directives)
    if (target.starts_with(d.target) && (!best || d.target.size() >= best->target.size())) best = &d;
  auto limit = best ? best->level : default_level;
  return limit && level <= *limit;
}

std::optional<Level> LogFilter::max_level() const {
  auto most = default_level;
  for (const auto& d : directives)
    if (d.level && (!most || *d.level > *most)) most = d.level;
  return most;
}

LogFilter build_log_filter(const env::EnvSource& env) {
  auto value = env.get(build::kLogFilterEnv);
  if (!value || trim(*value).empty()) return LogFilter::info();
  auto spec = LogFilter::parse(*value);
  if (spec) return *spec;
  fmt::print(stderr, "[logger] unusable log filter in {} ({}), using \"info\"\n", build::kLogFilterEnv,
             spec.error());
  std::fflush(stderr);
  return LogFilter::info();
}

}  // namespace qv::log
