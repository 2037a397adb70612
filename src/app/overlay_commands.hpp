// The overlay window's commands, served by the overlay's controller.
//
// Threading: every member runs on the runtime, never on the main thread.
// Lifetime: `overlay` must outlive every call.
#pragma once

#include "app/shell_overlay.hpp"
#include "commands/command_deps.hpp"

namespace qv::app {

class ShellOverlayCommands final : public commands::OverlayCommands {
 public:
  explicit ShellOverlayCommands(ShellOverlay& overlay) : overlay_(overlay) {}

  boost::asio::awaitable<commands::Status> show_overlay() override;
  boost::asio::awaitable<commands::Status> hide_overlay() override;
  boost::asio::awaitable<commands::Status> ensure_overlay_visible() override;
  boost::asio::awaitable<commands::Status> set_overlay_interactive(bool interactive) override;
  boost::asio::awaitable<commands::Status> fly_overlay_to_cursor() override;

 private:
  ShellOverlay& overlay_;
};

}  // namespace qv::app
