#include "runtime/detail/pending_waits.hpp"

#include <vector>

namespace qv::runtime::detail {

void WaitRegistry::close() {
  std::vector<std::move_only_function<void()>> released;
  {
    std::lock_guard lock(mutex);
    closed = true;
    for (RecordedWait* w : waits) released.push_back(w->release_locked());
    waits.clear();
  }
  // Each coroutine's unwinding is queued on its context here, outside the lock.
  released.clear();
}

PendingWaits::PendingWaits(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context), registry_(std::make_shared<WaitRegistry>()) {}

}  // namespace qv::runtime::detail
