// The collector's view of the application: the setting and the access token
// from the application state, the service address from the configuration,
// named detached threads (counted, so the owner can wait for them before it
// goes), and a caller-supplied way onto the asynchronous runtime. The count
// lives apart from the host and each thread keeps it alive: a thread still
// leaving `finished()` (or one the owner stopped waiting for) never touches a
// host that is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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
      std::lock_guard lock(threads_->mutex);
      ++threads_->running;
    }
    auto t = runtime::start_named_thread(name, [threads = threads_, body = std::move(body)]() mutable {
      auto run = std::move(body);
      run();
      run = nullptr;
      threads->finished();
    });
    if (!t) {
      threads_->finished();
      return false;
    }
    t->detach();
    return true;
  }
  void run_async(std::function<void()> task) override { post_(std::move(task)); }

  // Waits until no thread started here is running; false when `limit` passed.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(threads_->mutex);
    return threads_->idle.wait_for(lock, limit, [this] { return threads_->running == 0; });
  }

 private:
  struct Threads {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;

    void finished() {
      std::lock_guard lock(mutex);
      if (--running == 0) idle.notify_all();
    }
  };

  state::AppState& state_;
  Post post_;
  std::shared_ptr<Threads> threads_ = std::make_shared<Threads>();
};

}  // namespace qv::correction
