#include "core/crash/crash_reporter.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/crash/breadcrumbs.hpp"
#include "core/crash/curl_transport.hpp"
#include "core/crash/fatal_handlers.hpp"
#include "core/crash/report_store.hpp"
#include "core/log/log.hpp"

namespace qv::crash {

struct CrashGuard::Impl {
  CrashOptions options;
  std::unique_ptr<BreadcrumbRing> breadcrumbs;
  int observer_id = 0;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool upload_done = true;
  std::thread upload_thread;
};

std::unique_ptr<CrashGuard> init_crash_reporting(CrashOptions options, std::shared_ptr<ReportTransport> transport) {
  auto impl = std::make_shared<CrashGuard::Impl>();
  impl->options = std::move(options);
  impl->breadcrumbs = std::make_unique<BreadcrumbRing>(impl->options.max_breadcrumbs, impl->options.home);
  std::unique_ptr<CrashGuard> guard(new CrashGuard(impl));

  // Every run that ends without the handlers (SIGTERM, SIGKILL) leaves its
  // unused report file behind; clear those of ended processes at each start,
  // with or without an endpoint, so the folder does not grow.
  recover_interrupted_reports(impl->options.report_dir);
  auto installed = install_fatal_handlers(
      {impl->options.report_dir, impl->options.release, impl->options.environment, impl->breadcrumbs.get()});
  guard->handlers_installed_ = installed.has_value();
  if (!installed) QV_WARN("murmelin", "Crash reports cannot be recorded: {}", installed.error());

  BreadcrumbRing* ring = impl->breadcrumbs.get();
  impl->observer_id = log::add_observer([ring](const log::Record& r) {
    if (r.level <= log::Level::Info) ring->add(r.level, r.target, r.message, r.time);
  });

  if (!impl->options.endpoint.empty()) {
    if (!transport) transport = std::make_shared<CurlTransport>();
    impl->upload_done = false;
    // The thread owns what it uses, so a guard that stops waiting cannot pull it away.
    impl->upload_thread = std::thread([impl, transport] {
      upload_pending_reports(impl->options.report_dir, impl->options.endpoint, *transport);
      std::lock_guard lock(impl->mutex);
      impl->upload_done = true;
      impl->done_cv.notify_all();
    });
  }
  return guard;
}

bool CrashGuard::wait_for_uploads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->done_cv.wait_for(lock, timeout, [&] { return impl_->upload_done; });
}

CrashGuard::~CrashGuard() {
  if (impl_->upload_thread.joinable()) {
    if (wait_for_uploads(impl_->options.flush_timeout)) {
      impl_->upload_thread.join();
    } else {
      impl_->upload_thread.detach();  // bounded by the transport's own time limit
    }
  }
  log::remove_observer(impl_->observer_id);
  if (handlers_installed_) uninstall_fatal_handlers();
}

}  // namespace qv::crash
