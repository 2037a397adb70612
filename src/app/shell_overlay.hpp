// The session's overlay port on the desktop shell's "overlay" window. Every
// call is carried out on the main thread: the commands are posted, the
// queries wait for their answer for at most a second (none when it does not
// come). Must not be called on the main thread itself.
#pragma once

#include <chrono>

#include "platform/shell.hpp"
#include "session/recording_ports.hpp"

namespace qv::app {

class ShellOverlay final : public session::OverlayPort {
 public:
  // `shell` must outlive this object and every task it posted.
  explicit ShellOverlay(platform::Shell& shell, std::chrono::milliseconds query_limit = std::chrono::seconds(1))
      : shell_(shell), query_limit_(query_limit) {}

  bool exists() override;
  std::optional<platform::Size> monitor_logical_size() override;
  void move_logical(double x, double y) override;
  void reset_overlay_size() override;
  void show_overlay_native() override;
  Result<void> raise_overlay() override;
  void plain_show() override;
  void hide() override;
  std::optional<platform::Point> centre_logical() override;

 private:
  platform::Shell& shell_;
  std::chrono::milliseconds query_limit_;
};

}  // namespace qv::app
