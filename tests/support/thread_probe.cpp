#include "support/thread_probe.hpp"

namespace qv::test {

std::vector<std::string> ThreadProbeDesktop::forbidden_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ThreadProbeDesktop::note(const char* call) {
  if (std::this_thread::get_id() != forbidden_.load()) return;
  std::lock_guard lock(mutex_);
  calls_.emplace_back(call);
}

}  // namespace qv::test
