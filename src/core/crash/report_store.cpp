#include "core/crash/report_store.hpp"

#include <cxxabi.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "core/crash/fatal_handlers.hpp"

namespace fs = std::filesystem;

namespace qv::crash {
namespace {

std::string demangle(const std::string& symbol) {
  if (symbol.empty()) return symbol;
  int status = 0;
  char* out = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !out) return symbol;
  std::string result(out);
  std::free(out);
  return result;
}

template <typename T>
std::optional<T> to_number(std::string_view s) {
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::pair<std::string_view, std::string_view> split_first(std::string_view s, char sep) {
  auto pos = s.find(sep);
  if (pos == std::string_view::npos) return {s, {}};
  return {s.substr(0, pos), s.substr(pos + 1)};
}

std::string rfc3339(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return fmt::format("{}.{:03}Z", buf, ms % 1000);
}

const char* breadcrumb_level(log::Level level) {
  switch (level) {
    case log::Level::Error: return "error";
    case log::Level::Warn: return "warning";
    case log::Level::Info: return "info";
    case log::Level::Debug:
    case log::Level::Trace: return "debug";
  }
  return "info";
}

}  // namespace

CrashFrame parse_frame_line(std::string_view line) {
  CrashFrame f;
  auto open_br = line.rfind('[');
  auto close_br = line.rfind(']');
  if (open_br != std::string_view::npos && close_br != std::string_view::npos && close_br > open_br) {
    f.instruction_addr = std::string(line.substr(open_br + 1, close_br - open_br - 1));
    line = line.substr(0, open_br);
  }
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  std::string_view module = line;
  if (auto paren = line.find('('); paren != std::string_view::npos) {
    module = line.substr(0, paren);
    auto inner = line.substr(paren + 1);
    if (auto close = inner.rfind(')'); close != std::string_view::npos) inner = inner.substr(0, close);
    auto plus = inner.rfind('+');
    f.symbol = std::string(plus == std::string_view::npos ? inner : inner.substr(0, plus));
    f.function = demangle(f.symbol);
  }
  if (auto slash = module.rfind('/'); slash != std::string_view::npos) module = module.substr(slash + 1);
  f.package = std::string(module);
  return f;
}

std::expected<CrashReport, std::string> parse_crash_report(std::string_view text) {
  CrashReport r;
  bool first = true;
  bool in_backtrace = false;
  while (!text.empty()) {
    auto [line, rest] = split_first(text, '\n');
    text = rest;
    if (first) {
      if (line != "QVCRASH 1") return std::unexpected(std::string("not a crash report"));
      first = false;
      continue;
    }
    if (in_backtrace) {
      if (line == "end-backtrace") {
        in_backtrace = false;
      } else if (!line.empty()) {
        r.frames.push_back(parse_frame_line(line));
      }
      continue;
    }
    auto [key, value] = split_first(line, ' ');
    if (key == "release") {
      r.release = value;
    } else if (key == "environment") {
      r.environment = value;
    } else if (key == "build_id") {
      r.build_id = value;
    } else if (key == "time_ms") {
      r.time_ms = to_number<std::int64_t>(value).value_or(0);
    } else if (key == "signal") {
      auto [num, name] = split_first(value, ' ');
      r.signal = to_number<int>(num).value_or(0);
      r.signal_name = name;
    } else if (key == "code") {
      r.code = to_number<int>(value);
    } else if (key == "address") {
      r.address = std::string(value);
    } else if (key == "reason") {
      r.reason = std::string(value);
    } else if (key == "exception_type") {
      r.exception_type = demangle(std::string(value));
    } else if (key == "backtrace") {
      in_backtrace = true;
    } else if (key == "crumb") {
      auto [time, after_time] = split_first(value, ' ');
      auto [level, after_level] = split_first(after_time, ' ');
      auto [target, message] = split_first(after_level, '\t');
      int lv = to_number<int>(level).value_or(3);
      r.breadcrumbs.push_back({to_number<std::int64_t>(time).value_or(0),
                               static_cast<log::Level>(std::clamp(lv, 1, 5)), std::string(target),
                               std::string(message)});
    } else if (key == "end") {
      r.complete = true;
    }
  }
  if (first) return std::unexpected(std::string("empty crash report"));
  return r;
}

std::string new_event_id() {
  std::random_device rd;
  std::uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    auto v = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (auto x : b) out += fmt::format("{:02x}", x);
  return out;
}

nlohmann::json crash_event_json(const CrashReport& r, std::string_view event_id) {
  using nlohmann::json;
  const bool terminate = r.reason.has_value();
  json exception;
  if (terminate) {
    exception["type"] = r.exception_type.value_or("std::terminate");
    exception["value"] = *r.reason;
    exception["mechanism"] = {{"type", "terminate"}, {"handled", false}};
  } else {
    exception["type"] = r.signal_name;
    std::string value = fmt::format("Fatal signal {} ({})", r.signal, r.signal_name);
    if (r.code) value += fmt::format(", code {}", *r.code);
    if (r.address) value += fmt::format(", address {}", *r.address);
    exception["value"] = value;
    json meta = {{"number", r.signal}, {"name", r.signal_name}};
    if (r.code) meta["code"] = *r.code;
    exception["mechanism"] = {{"type", "signalhandler"}, {"handled", false}, {"meta", {{"signal", meta}}}};
  }
  json frames = json::array();
  // The service expects the outermost frame first.
  for (auto it = r.frames.rbegin(); it != r.frames.rend(); ++it) {
    json f = {{"instruction_addr", it->instruction_addr}, {"package", it->package}};
    if (!it->symbol.empty()) {
      f["symbol"] = it->symbol;
      f["function"] = it->function;
    }
    frames.push_back(std::move(f));
  }
  exception["stacktrace"] = {{"frames", frames}};

  json crumbs = json::array();
  for (const auto& b : r.breadcrumbs)
    crumbs.push_back({{"timestamp", rfc3339(b.time_ms)},
                      {"level", breadcrumb_level(b.level)},
                      {"category", b.category.empty() ? "<unknown>" : b.category},
                      {"message", b.message}});

  json event{{"event_id", std::string(event_id)},
             {"timestamp", rfc3339(r.time_ms)},
             {"level", "fatal"},
             {"platform", "native"},
             {"release", r.release},
             {"environment", r.environment},
             {"exception", {{"values", json::array({exception})}}},
             {"breadcrumbs", {{"values", crumbs}}},
             {"extra", {{"report_complete", r.complete}}}};
  if (!r.build_id.empty())
    event["debug_meta"] = {{"images", json::array({{{"type", "elf"}, {"code_id", r.build_id}}})}};
  return event;
}

std::vector<fs::path> pending_reports(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == kReportSuffix && it->is_regular_file(ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void recover_interrupted_reports(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto path = it->path();
    if (path.extension() != kPartialSuffix) continue;
    // "report-<pid>-<nonce>.partial"
    const std::string stem = path.stem().string();
    if (!stem.starts_with("report-")) continue;
    auto pid_text = std::string_view(stem).substr(7);
    pid_text = pid_text.substr(0, pid_text.find('-'));
    auto pid = to_number<int>(pid_text);
    if (!pid || *pid <= 0 || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to judge)
    std::error_code size_ec;
    if (fs::file_size(path, size_ec) == 0 || size_ec) {
      fs::remove(path, size_ec);
    } else {
      auto target = path;
      target.replace_extension(kReportSuffix);
      fs::rename(path, target, size_ec);
    }
  }
}

}  // namespace qv::crash
