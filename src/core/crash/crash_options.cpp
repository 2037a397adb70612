#include "core/crash/crash_options.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "build_config.hpp"

namespace qv::crash {

std::string choose_crash_endpoint(const env::EnvSource& env) {
  if (auto v = env.get(build::kCrashEndpointEnv); v && !v->empty()) return *v;
  return std::string(build::kCrashReportEndpoint);
}

std::string release_name() {
  std::string name(build::kProductName);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return fmt::format("{}-desktop@{}", name, build::kVersion);
}

std::optional<std::string> endpoint_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

std::string crash_init_message(std::string_view endpoint) {
  if (endpoint.empty()) return "Initializing crash reporting (no endpoint configured, reports stay on disk)";
  auto host = endpoint_host(endpoint);
  return fmt::format("Initializing crash reporting (endpoint: {})", host ? *host : "<invalid URL>");
}

CrashOptions default_crash_options(const env::Paths& paths, const env::EnvSource& env) {
  CrashOptions o;
  o.endpoint = choose_crash_endpoint(env);
  o.release = release_name();
  o.report_dir = paths.crash_dir();
  if (paths.home) o.home = paths.home->string();
  return o;
}

}  // namespace qv::crash
