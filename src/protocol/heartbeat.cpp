#include "protocol/heartbeat.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log/log.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

long whole_seconds(std::chrono::milliseconds d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count()); }

bool watching(const std::shared_ptr<Connection>& conn) { return conn->connected && conn->heartbeat_enabled; }

// Marks the connection dead. The socket is cut as well, so that the reader
// of a silently dead link does not wait for ever.
void mark_dead(const WebSocketClient& client, const std::shared_ptr<Connection>& conn) {
  if (client.is_current(conn)) client.set_connection_state(state::ConnectionState::Disconnected);
  conn->server_ready = false;
  conn->connected = false;
  conn->tear_down();
}

enum class Check { Ended, Alive, Stale };

asio::awaitable<Check> check_once(const WebSocketClient& client, const std::shared_ptr<Connection>& conn) {
  const auto& t = client.options().timings;
  if (!watching(conn)) co_return Check::Ended;
  co_await runtime::async_sleep_for(client.clock(), t.heartbeat_period);
  if (!watching(conn)) co_return Check::Ended;
  auto last = client.last_message_instant();
  auto now = client.clock().now_steady();
  if (is_connection_fresh(last, now, t.heartbeat_stale_after)) {
    QV_TRACE(kTarget, "Connection alive — last server message {:.3f}s ago",
             std::chrono::duration<double>(now - *last).count());
    co_return Check::Alive;
  }
  co_return Check::Stale;
}

}  // namespace

bool is_connection_fresh(std::optional<Instant> last, Instant now, std::chrono::milliseconds stale_after) {
  return last && now - *last < stale_after;
}

asio::awaitable<bool> report_heartbeat(HeartbeatChannel& channel, bool alive) {
  co_return co_await channel.async_push(alive);
}

asio::awaitable<void> run_heartbeat_monitor(WebSocketClient client, HeartbeatChannel channel) {
  const auto& t = client.options().timings;
  QV_INFO(kTarget, "Heartbeat monitor started (passive, checking every {}s, stale after {}s)",
          whole_seconds(t.heartbeat_period), whole_seconds(t.heartbeat_stale_after));
  auto conn = client.connection();
  while (conn) {
    Check c = co_await check_once(client, conn);
    if (c == Check::Ended) break;
    if (c == Check::Alive) {
      co_await report_heartbeat(channel, true);
      continue;
    }
    QV_WARN(kTarget, "Connection stale — no server message for >{}s, marking dead", whole_seconds(t.heartbeat_stale_after));
    mark_dead(client, conn);
    co_await report_heartbeat(channel, false);
    break;
  }
  channel.close();
  QV_INFO(kTarget, "Heartbeat monitor ended");
}

asio::awaitable<void> run_post_recording_heartbeat(WebSocketClient client) {
  const auto& t = client.options().timings;
  QV_INFO(kTarget, "Heartbeat monitor restarted (post-recording)");
  auto conn = client.connection();
  while (conn) {
    Check c = co_await check_once(client, conn);
    if (c == Check::Ended) break;
    if (c == Check::Alive) continue;
    QV_WARN(kTarget, "Connection stale (post-recording) — no server message for >{}s",
            whole_seconds(t.heartbeat_stale_after));
    mark_dead(client, conn);
    break;
  }
  QV_INFO(kTarget, "Heartbeat monitor ended (post-recording)");
}

}  // namespace qv::protocol
