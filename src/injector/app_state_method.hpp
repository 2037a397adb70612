// The means of typing as the application state holds it
// (`active_injection_method`). The injector reads it once per injection; a
// settings change made while text is typed applies from the next one.
#pragma once

#include "injector/text_injector.hpp"
#include "state/app_state.hpp"

namespace qv::injector {

class AppStateInjectionMethod final : public InjectionMethodSource {
 public:
  explicit AppStateInjectionMethod(const state::AppState& state) : state_(state) {}
  void with_read_lock(const std::function<void(InjectionMethod)>& fn) override {
    state_.active_injection_method.with_read([&](const InjectionMethod& m) { fn(m); });
  }

 private:
  const state::AppState& state_;
};

}  // namespace qv::injector
