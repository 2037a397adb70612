// The collector's view of the application: the setting and the access token
// from the application state, the service address from the configuration,
// named detached threads (counted, so the owner can wait for them before it
// goes), and a caller-supplied way onto the asynchronous runtime.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    auto t = runtime::start_named_thread(name, [this, body = std::move(body)]() mutable {
      auto run = std::move(body);
      run();
      run = nullptr;
      finished();
    });
    if (!t) {
      finished();
      return false;
    }
    t->detach();
    return true;
  }
  void run_async(std::function<void()> task) override { post_(std::move(task)); }

  // Waits until no thread started here is running; false when `limit` passed.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  state::AppState& state_;
  Post post_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace qv::correction
