// start_auth_callback_server: the loopback server that ends a browser
// sign-in. Starting binds a socket and may wait for the previous server's
// thread to end, so it runs on the blocking pool, never on the io thread.
#include <fmt/format.h>

#include "auth/callback_delivery.hpp"
#include "commands/command_bodies.hpp"
#include "commands/thread_hops.hpp"

namespace qv::commands::body {
namespace {

using Started = std::expected<std::uint16_t, std::string>;

// A new server replaces the running one; its callback goes to the pages and
// brings window "main" forward.
Started restart_server(CommandDeps& d) {
  std::lock_guard lock(d.auth_server_lock);
  if (!d.auth_server) {
    d.auth_server =
        std::make_unique<auth::AuthCallbackServer>(d.clock, auth::deliver_to_main_window(d.shell), d.auth_callback_timing);
  }
  return d.auth_server->start();
}

}  // namespace

Async start_auth_callback_server(CommandDeps& d, Call) {
  auto failed = [](std::string what) { return Started(std::unexpected(fmt::format("Task join error: {}", what))); };
  Started dropped = std::unexpected(std::string("Task join error: task cancelled"));
  // Built before the await: temporaries inside an awaited expression are
  // destroyed twice by this compiler.
  auto task = on_blocking_pool<Started>(d.run_blocking, [&d] { return restart_server(d); }, failed, std::move(dropped));
  auto started = co_await std::move(task);
  if (!started) co_return std::unexpected(started.error());
  co_return Answer(*started);
}

}  // namespace qv::commands::body
