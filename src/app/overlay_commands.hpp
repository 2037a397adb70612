// The overlay window's commands on the desktop shell's "overlay" window:
// whether the window exists is asked on the main thread; the window work is
// posted there through the session's overlay port and not awaited.
//
// Threading: every member runs on the runtime, never on the main thread.
// Lifetime: `shell` and `overlay` must outlive every call.
#pragma once

#include "app/shell_overlay.hpp"
#include "commands/command_deps.hpp"
#include "platform/shell.hpp"

namespace qv::app {

class ShellOverlayCommands final : public commands::OverlayCommands {
 public:
  ShellOverlayCommands(platform::Shell& shell, ShellOverlay& overlay) : shell_(shell), overlay_(overlay) {}

  boost::asio::awaitable<commands::Status> show_overlay() override;
  boost::asio::awaitable<commands::Status> hide_overlay() override;
  boost::asio::awaitable<commands::Status> ensure_overlay_visible() override;
  boost::asio::awaitable<commands::Status> set_overlay_interactive(bool interactive) override;
  boost::asio::awaitable<commands::Status> fly_overlay_to_cursor() override;

 private:
  boost::asio::awaitable<bool> overlay_exists();

  platform::Shell& shell_;
  ShellOverlay& overlay_;
};

}  // namespace qv::app
