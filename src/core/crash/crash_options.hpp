// What the crash reporter is configured with, and where those values come from.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env/env_source.hpp"
#include "core/env/paths.hpp"

namespace qv::crash {

struct CrashOptions {
  std::string endpoint;  // URL that accepts the JSON reports by POST; empty: reports stay on disk
  std::string release;   // "quillvox-desktop@1.0.0-beta.17"
  std::string environment = "production";
  double sample_rate = 1.0;         // every crash is reported
  double traces_sample_rate = 0.2;  // passed on for the service; no traces are recorded here
  std::size_t max_breadcrumbs = 100;
  std::filesystem::path report_dir;  // pending reports
  std::optional<std::string> home;   // replaced by "~" in breadcrumbs
  std::chrono::milliseconds flush_timeout{2000};  // bound on waiting for uploads at the end
};

// The crash-report endpoint variable when set and non-empty, else the built-in one.
std::string choose_crash_endpoint(const env::EnvSource& env);
// Product name in lower case, "-desktop@", version.
std::string release_name();
// The host of a URL (no scheme, user info, port or path), for logs; none when
// the text is not a URL with a host.
std::optional<std::string> endpoint_host(std::string_view url);
// The info line that announces crash reporting.
std::string crash_init_message(std::string_view endpoint);

CrashOptions default_crash_options(const env::Paths& paths, const env::EnvSource& env);

}  // namespace qv::crash
