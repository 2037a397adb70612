// Start-up of the process-wide logger: legacy clean-up, log folder, file logger,
// and the fallbacks to standard error. Runs once on the main thread before any
// other thread exists; every failure falls back, none stops the program.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/env/env_source.hpp"
#include "core/env/paths.hpp"
#include "core/log/sinks.hpp"

namespace qv::log {

enum class LogOutput { File, StderrOnly };

struct LoggingStart {
  LogOutput output;
  std::filesystem::path dir;  // the chosen log folder
};

struct LoggingOptions {
  std::uint64_t file_limit_bytes = kDefaultLogFileLimit;  // smaller in tests
};

// Picks the log folder (Paths::log_dir), removes legacy log files when that is
// the home log folder, creates the folder and installs the file logger, or a
// standard-error logger when the folder or the file cannot be set up. The
// problems are reported on standard error with the "[logger]" messages.
LoggingStart start_logging(const env::Paths& paths, const env::EnvSource& env,
                           const LoggingOptions& options = {});

}  // namespace qv::log
