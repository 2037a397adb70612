#include "core/log/startup.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/log/legacy_cleanup.hpp"
#include "core/log/log_filter.hpp"
#include "core/log/logger.hpp"

namespace fs = std::filesystem;

namespace qv::log {

LoggingStart start_logging(const env::Paths& paths, const env::EnvSource& env,
                           const LoggingOptions& options) {
  const fs::path dir = paths.log_dir();

  // Only the home-based folder: the fallbacks may be whatever folder the program
  // was started from, where "murmelin*.log" files are not ours to delete.
  if (auto home_dir = paths.home_log_dir(); home_dir && *home_dir == dir) {
    if (auto message = legacy_cleanup_message(remove_legacy_logs(dir))) {
      fmt::print(stderr, "{}\n", *message);
    }
  }

  LogFilter spec = build_log_filter(env);

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    fmt::print(stderr, "[logger] failed to create log directory {}, fallback to stderr only\n", dir.string());
    std::fflush(stderr);
    install(std::move(spec), {std::make_shared<StderrSink>()});
    return {LogOutput::StderrOnly, dir};
  }

  RotationConfig rotation;
  rotation.dir = dir;
  rotation.limit_bytes = options.file_limit_bytes;
  auto sink = RotatingFileSink::open(rotation);
  if (!sink) {
    fmt::print(stderr, "[logger] failed to start file logger: {}\n", sink.error());
    std::fflush(stderr);
    install(std::move(spec), {std::make_shared<StderrSink>()});
    return {LogOutput::StderrOnly, dir};
  }
  install(std::move(spec), {std::move(*sink)});
  return {LogOutput::File, dir};
}

}  // namespace qv::log
