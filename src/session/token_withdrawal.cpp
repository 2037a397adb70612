#include "session/token_withdrawal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log/log.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::session {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::commands";
// As often as the connection manager looks for the end of a recording.
constexpr std::chrono::milliseconds kRecordingPoll{500};

// Takes the connection out of the slot and closes it once no recording is
// active; the check and the removal share the slot's lock, so a recording
// starting meanwhile opens a connection of its own.
asio::awaitable<void> close_when_unused(TokenWatchDeps d, protocol::WebSocketClient client) {
  for (;;) {
    const bool idle = d.app.streaming_client.with_write([&](std::optional<protocol::WebSocketClient>& slot) {
      if (d.app.is_recording_active()) return false;
      if (slot && slot->same_connection(client)) slot.reset();
      return true;
    });
    if (idle) break;
    co_await runtime::async_sleep_for(d.clock, kRecordingPoll);
  }
  co_await d.streaming.disconnect(std::move(client));
}

asio::awaitable<void> watch(TokenWatchDeps d, runtime::OneShot<runtime::Ready> rejected,
                            protocol::WebSocketClient::Weak weak) {
  // A local, not a condition: g++ 12 miscompiles a co_await inside an if.
  auto wait = rejected.async_wait();
  const auto rejection = co_await std::move(wait);
  if (!rejection) co_return;
  QV_WARN(kTarget, "Auth token withdrawn by the service — emitting auth_token_invalid");
  d.events.emit("connection_state_changed", "failed");
  sign_out_rejected_token(d.app, d.events);
  auto client = weak.lock();
  if (!client) co_return;
  co_await close_when_unused(d, std::move(*client));
}

}  // namespace

void sign_out_rejected_token(state::AppState& app, events::EventSink& events) {
  events.emit("auth_token_invalid", nlohmann::ordered_json{{"server_reachable", true}});
  events.emit("connection_state_changed", "disconnected");
  app.set_auth_token(std::nullopt);
}

void watch_token_withdrawal(const TokenWatchDeps& d, const protocol::WebSocketClient& client) {
  auto conn = client.connection();
  if (!conn) return;
  asio::co_spawn(d.executor, watch(d, conn->token_rejected, client.weak()), asio::detached);
}

}  // namespace qv::session
