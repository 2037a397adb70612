#include "app/overlay_commands.hpp"

namespace qv::app {

boost::asio::awaitable<commands::Status> ShellOverlayCommands::show_overlay() {
  auto r = co_await overlay_.show_overlay();
  co_return r;
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::hide_overlay() {
  overlay_.hide_overlay();
  co_return commands::Status{};
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::ensure_overlay_visible() {
  auto r = co_await overlay_.ensure_overlay_visible();
  co_return r;
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::set_overlay_interactive(bool interactive) {
  overlay_.set_overlay_interactive(interactive);
  co_return commands::Status{};
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::fly_overlay_to_cursor() {
  auto r = co_await overlay_.fly_overlay_to_cursor();
  co_return r;
}

}  // namespace qv::app
