// Crash reporting for the process: fatal-signal and terminate handlers,
// breadcrumbs from the log, and the upload of reports left by earlier runs.
#pragma once

#include <memory>

#include "core/crash/crash_options.hpp"
#include "core/crash/uploader.hpp"

namespace qv::crash {

// Keeps crash reporting active while it lives. Destroying it waits (at most the
// options' flush timeout) for uploads still in flight, then restores the
// previous handlers and stops collecting breadcrumbs. Create and destroy it on
// the main thread.
class CrashGuard {
 public:
  ~CrashGuard();
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

  // True when crashes of this process will be written to disk.
  bool handlers_installed() const { return handlers_installed_; }
  // Waits up to `timeout` for the upload started at init; true when it ended.
  bool wait_for_uploads(std::chrono::milliseconds timeout);

  struct Impl;

 private:
  friend std::unique_ptr<CrashGuard> init_crash_reporting(CrashOptions, std::shared_ptr<ReportTransport>);
  explicit CrashGuard(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
  bool handlers_installed_ = false;
};

// Clears the unused report files of processes that no longer run (a running
// instance keeps its own), installs the handlers (failures are logged, not
// fatal), records log records of level info and above as breadcrumbs, and when
// an endpoint is set sends the pending reports on a background thread through
// `transport` (libcurl when none is given).
std::unique_ptr<CrashGuard> init_crash_reporting(CrashOptions options,
                                                 std::shared_ptr<ReportTransport> transport = nullptr);

}  // namespace qv::crash
