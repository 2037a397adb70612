#include "app/overlay_commands.hpp"

#include "app/overlay_window.hpp"
#include "app/window_labels.hpp"
#include "commands/thread_hops.hpp"
#include "core/log/log.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

commands::Status fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

boost::asio::awaitable<bool> ShellOverlayCommands::overlay_exists() {
  auto ask = commands::on_main_thread<bool>(
      shell_, [&shell = shell_] { return shell.window(kOverlayWindow) != nullptr; }, false);
  auto exists = co_await std::move(ask);
  co_return exists;
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::show_overlay() {
  auto exists = co_await overlay_exists();
  if (!exists) co_return fail("Overlay window not found (should be pre-created)");
  // Placed on the monitor it is on, at its standard size, then shown.
  shell_.post([&shell = shell_] {
    platform::Window* w = shell.window(kOverlayWindow);
    if (!w) return;
    if (auto m = w->current_monitor()) {
      auto [x, y] = overlay_position(*m);
      (void)w->set_position(x, y);
    }
  });
  overlay_.reset_overlay_size();
  overlay_.show_overlay_native();
  co_return commands::Status{};
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::hide_overlay() {
  overlay_.hide();
  co_return commands::Status{};
}

boost::asio::awaitable<commands::Status> ShellOverlayCommands::ensure_overlay_visible() {
  auto exists = co_await overlay_exists();
  if (!exists) co_return fail("Overlay window not found");
  overlay_.show_overlay_native();
  co_return commands::Status{};
}

// The window is built click-through-free for now; the request is noted.
boost::asio::awaitable<commands::Status> ShellOverlayCommands::set_overlay_interactive(bool interactive) {
  QV_DEBUG(kTarget, "Overlay interactive: {}", interactive);
  co_return commands::Status{};
}

// Ends where the flight ends: hidden, at its standard size.
boost::asio::awaitable<commands::Status> ShellOverlayCommands::fly_overlay_to_cursor() {
  auto exists = co_await overlay_exists();
  if (!exists) co_return fail("Overlay window not found");
  overlay_.hide();
  overlay_.reset_overlay_size();
  co_return commands::Status{};
}

}  // namespace qv::app
