// A fixed choice of means for the injector tests, with the read lock real.
#pragma once

#include <shared_mutex>

#include "injector/text_injector.hpp"

namespace qv::injector::testing {

class FixedMethod final : public InjectionMethodSource {
 public:
  explicit FixedMethod(InjectionMethod m) : method(m) {}
  void with_read_lock(const std::function<void(InjectionMethod)>& fn) override {
    std::shared_lock lock(mutex);
    ++reads;
    fn(method);
  }
  InjectionMethod method;
  std::shared_mutex mutex;
  int reads = 0;
};

}  // namespace qv::injector::testing
