// The collector's view of the application: the setting and the access token
// from the application state, the service address from the configuration,
// named detached threads, and a caller-supplied way onto the asynchronous
// runtime.
#pragma once

#include <functional>
#include <utility>

#include "config/env_config.hpp"
#include "correction/correction_collector.hpp"
#include "runtime/named_thread.hpp"
#include "state/app_state.hpp"

namespace qv::correction {

class AppCorrectionHost final : public CorrectionHost {
 public:
  using Post = std::function<void(std::function<void()>)>;
  AppCorrectionHost(state::AppState& state, Post post) : state_(state), post_(std::move(post)) {}

  bool collection_enabled() override {
    return state_.settings.with_read([](const config::Settings& s) { return s.enable_correction_collection; });
  }
  std::optional<std::string> access_token() override { return state_.auth_token.get(); }
  std::string api_base_url() override { return config::api_base_url(); }
  bool spawn_thread(const char* name, std::function<void()> body) override {
    auto t = runtime::start_named_thread(name, std::move(body));
    if (!t) return false;
    t->detach();
    return true;
  }
  void run_async(std::function<void()> task) override { post_(std::move(task)); }

 private:
  state::AppState& state_;
  Post post_;
};

}  // namespace qv::correction
