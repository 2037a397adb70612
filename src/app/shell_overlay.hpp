// The session's overlay port on the desktop shell's "overlay" window. Every
// call is carried out on the main thread: the commands are posted and return
// at once; the queries wait for their answer asynchronously, for at most a
// second (none when it does not come), without holding the caller's thread.
// Must not be awaited on the main thread itself.
#pragma once

#include <chrono>

#include "platform/shell.hpp"
#include "runtime/clock.hpp"
#include "session/recording_ports.hpp"

namespace qv::app {

class ShellOverlay final : public session::OverlayPort {
 public:
  // `shell` and `clock` must outlive this object and every task it posted.
  ShellOverlay(platform::Shell& shell, runtime::Clock& clock,
               std::chrono::milliseconds query_limit = std::chrono::seconds(1))
      : shell_(shell), clock_(clock), query_limit_(query_limit) {}

  void move_logical(double x, double y) override;
  void reset_overlay_size() override;
  void show_overlay_native() override;
  void raise_overlay() override;
  void hide() override;
  boost::asio::awaitable<std::optional<platform::Size>> monitor_logical_size() override;
  boost::asio::awaitable<std::optional<platform::Point>> centre_logical() override;

 private:
  platform::Shell& shell_;
  runtime::Clock& clock_;
  std::chrono::milliseconds query_limit_;
};

}  // namespace qv::app
