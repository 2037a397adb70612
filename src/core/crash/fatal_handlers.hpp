// Fatal-signal and std::terminate handlers that write a crash report.
//
// At install a report file is opened in advance ("report-<pid>-<nonce>.partial"
// in the report folder), because a crashing process can no longer be trusted to
// allocate or open files. The handlers run on an alternate signal stack (so a
// stack overflow of the installing thread is caught too) and use only calls
// that neither allocate nor open: write(2), clock_gettime, backtrace and
// dladdr1 (both warmed up at install), fsync, close and rename. Frames name
// their module by file name only, and the program's build id is read at
// install and written with the header. A finished report is renamed to
// "*.crash"; the signal is then handed on to the previous handler, so the
// process still dies with it.
//
// Process-wide by nature (there is one signal disposition per process): at most
// one installation at a time. install/uninstall are for the main thread during
// start-up and shut-down.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/crash/breadcrumbs.hpp"

namespace qv::crash {

struct FatalHandlerConfig {
  std::filesystem::path report_dir;  // created (0700) when missing
  std::string release;
  std::string environment;
  const BreadcrumbRing* breadcrumbs = nullptr;  // must outlive the installation
};

// Fails (installing nothing) when the report file cannot be prepared or the
// handlers are already installed.
std::expected<void, std::string> install_fatal_handlers(const FatalHandlerConfig& config);
// Restores the previous handlers and removes the unused report file.
void uninstall_fatal_handlers();
bool fatal_handlers_installed();

inline constexpr const char* kReportSuffix = ".crash";
inline constexpr const char* kPartialSuffix = ".partial";

}  // namespace qv::crash
