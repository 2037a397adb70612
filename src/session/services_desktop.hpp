// The desktop port on the focus queries and the text injector of the
// platform layer (simulated or real desktop alike). Each call is handed to
// the blocking-work pool; the awaiting coroutine resumes on its own executor.
// When the pool drops the call unrun (shutting down) the answer is "unknown"
// (none, false, or an error for typing).
#pragma once

#include <memory>

#include "injector/desktop_services.hpp"
#include "runtime/blocking_call.hpp"
#include "session/recording_ports.hpp"

namespace qv::session {

class ServicesDesktop final : public DesktopPort {
 public:
  // `services` must outlive this object and every call handed to the pool.
  ServicesDesktop(injector::DesktopServices& services, BlockingRunner run_blocking)
      : s_(services), run_blocking_(std::move(run_blocking)) {}

  boost::asio::awaitable<std::optional<std::int32_t>> get_frontmost_app_pid() override {
    return on_pool([&f = s_.focus] { return f.get_frontmost_app_pid(); });
  }
  boost::asio::awaitable<std::optional<std::string>> get_frontmost_app_name() override {
    return on_pool([&f = s_.focus] { return f.get_frontmost_app_name(); });
  }
  boost::asio::awaitable<bool> activate_app_by_pid(std::int32_t pid) override {
    return on_pool([&f = s_.focus, pid] { return f.activate_app_by_pid(pid); });
  }
  boost::asio::awaitable<std::optional<platform::Rect>> get_cursor_screen_frame() override {
    return on_pool([&f = s_.focus] { return f.get_cursor_screen_frame(); });
  }
  boost::asio::awaitable<std::optional<std::string>> get_focused_input_context() override {
    return on_pool([&f = s_.focus] { return f.get_focused_input_context(); });
  }
  boost::asio::awaitable<std::optional<std::string>> snapshot_focused_text() override {
    return on_pool([&f = s_.focus] { return f.snapshot_focused_text(); });
  }
  boost::asio::awaitable<std::optional<platform::Point>> get_focused_element_position() override {
    return on_pool([&f = s_.focus] { return f.get_focused_element_position(); });
  }
  boost::asio::awaitable<Result<void>> inject_at_cursor(std::string text) override {
    return on_pool(
        [&s = s_, text = std::move(text)] {
          // One typing at a time: a pushed delivery may be typing too.
          std::lock_guard typing(s.injection_lock);
          return s.injector.inject_at_cursor(text);
        },
        Result<void>(std::unexpected(AppError::system("blocking pool stopped"))));
  }

 private:
  template <class F, class T = std::invoke_result_t<F&>>
  boost::asio::awaitable<T> on_pool(F call, T unknown = T{}) {
    return runtime::call_on_pool_or(run_blocking_, std::move(call), std::move(unknown));
  }

  injector::DesktopServices& s_;
  BlockingRunner run_blocking_;
};

}  // namespace qv::session
