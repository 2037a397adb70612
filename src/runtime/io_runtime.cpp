#include "runtime/io_runtime.hpp"

#include <boost/asio/post.hpp>

#include "core/log/log.hpp"
#include "runtime/job_guard.hpp"
#include "runtime/named_thread.hpp"

namespace qv::runtime {

IoRuntime::IoRuntime(std::size_t blocking_threads)
    : work_(io_.get_executor()), blocking_(blocking_threads) {
  auto t = start_named_thread("qv-runtime", [this] {
    // A task that throws must not take the runtime (and every connection) down.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        QV_ERROR("murmelin_lib", "Async task failed: {}", e.what());
      }
    }
  });
  if (!t) throw std::runtime_error(app_error_to_string(t.error()));
  thread_ = std::move(*t);
}

IoRuntime::~IoRuntime() { shutdown(); }

void IoRuntime::run_blocking(std::function<void()> work) {
  boost::asio::post(blocking_, [work = std::move(work)] { run_guarded("Blocking job", work); });
}

void IoRuntime::shutdown() {
  if (!thread_.joinable()) return;
  work_.reset();
  io_.stop();
  thread_.join();
  blocking_.stop();
  blocking_.join();
  // After both joins: no job is still using a task's locals. This also ends
  // the tasks waiting on a clock or a primitive (runtime/detail/pending_waits.hpp).
  io_.destroy_pending();
}

}  // namespace qv::runtime
