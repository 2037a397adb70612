#include "connection/connection_manager.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "connection/backoff.hpp"
#include "core/log/log.hpp"
#include "protocol/heartbeat.hpp"
#include "protocol/ws_url.hpp"
#include "runtime/bounded_queue.hpp"
#include "runtime/timed_wait.hpp"
#include "session/round_params.hpp"

namespace qv::connection {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::connection_manager";

using protocol::WebSocketClient;
using Deps = std::shared_ptr<const ConnectionManagerDeps>;

// What the manager waits for while a connection is published: the heartbeat
// reports of that connection and the service's rejection of its token (both
// tagged with its number, so those of an earlier one are ignored), and token
// changes.
struct Event {
  enum Kind { Alive, Stale, MonitorEnded, TokenRejected, TokenChanged } kind;
  std::uint64_t connection = 0;
};
using Events = runtime::BoundedQueue<Event>;
constexpr std::size_t kEventCapacity = 32;

enum class Exit { Stale, MonitorEnded, TokenRejected, TokenChanged };

struct Manager {
  Deps deps;
  Events events{kEventCapacity};
  std::uint32_t attempt = 0;
  std::uint64_t connection = 0;

  const ConnectionManagerDeps& d() const { return *deps; }
  void emit_state(const char* s) const { d().events.emit("connection_state_changed", s); }
};

bool has_token(const std::optional<std::string>& t) { return t && !t->empty(); }

asio::awaitable<void> forward_reports(protocol::HeartbeatChannel channel, Events events, std::uint64_t connection) {
  for (;;) {
    auto report = co_await channel.async_pop();
    if (!report) {
      (void)events.try_push({Event::MonitorEnded, connection});
      co_return;
    }
    (void)events.try_push({*report ? Event::Alive : Event::Stale, connection});
  }
}

// An ERROR 401 after authentication: the token was withdrawn.
asio::awaitable<void> forward_rejection(runtime::OneShot<runtime::Ready> rejected, Events events,
                                        std::uint64_t connection) {
  // A local, not a condition: g++ 12 miscompiles a co_await inside an if.
  auto wait = rejected.async_wait();
  const auto rejection = co_await std::move(wait);
  if (rejection) (void)events.try_push({Event::TokenRejected, connection});
  co_return;
}

asio::awaitable<void> defer_while_recording(Manager& m) {
  if (!m.d().app.is_recording_active()) co_return;
  QV_INFO(kTarget, "[ConnMgr] Recording active, deferring connection management...");
  co_await wait_recording_finished(m.d().app, m.d().clock, m.d().timings.recording_poll);
  QV_INFO(kTarget, "[ConnMgr] Recording finished, resuming connection management");
}

// A token change cuts the poll short.
asio::awaitable<std::string> wait_for_token(Manager& m) {
  for (;;) {
    if (auto t = m.d().app.get_auth_token(); has_token(t)) co_return *t;
    QV_DEBUG(kTarget, "[ConnMgr] No auth token yet, waiting...");
    (void)co_await m.events.async_pop_for(m.d().clock, m.d().timings.token_poll);
  }
}

// The rejected token signs the user out; the manager ends.
void give_up_on_token(Manager& m) {
  QV_WARN(kTarget, "[ConnMgr] Auth token invalid — stopping reconnection loop, emitting auth_token_invalid");
  m.d().events.emit("auth_token_invalid", nlohmann::ordered_json{{"server_reachable", true}});
  m.emit_state("disconnected");
  m.d().app.set_auth_token(std::nullopt);
}

asio::awaitable<void> back_off(Manager& m) {
  m.attempt = next_attempt(m.attempt);
  const auto delay = backoff_delay(m.attempt, m.d().timings.backoff_base);
  QV_INFO(kTarget, "Waiting {} before reconnecting (attempt {})...", duration_text(delay), m.attempt);
  m.emit_state("disconnected");
  co_await runtime::async_sleep_for(m.d().clock, delay);
}

// Starts the connection's result handler and heartbeat monitor.
void start_connection_tasks(Manager& m, const WebSocketClient& client, protocol::ResultQueue results) {
  QV_INFO(kTarget, "WebSocket connected successfully, starting heartbeat...");
  m.emit_state("connected");
  m.attempt = 0;
  m.d().streaming.spawn_transcription_handler(std::move(results), session::HandlerKind::Persistent);
  protocol::HeartbeatChannel channel(client.options().timings.heartbeat_channel_capacity);
  client.set_heartbeat_enabled(true);
  client.mark_last_message_now();
  ++m.connection;
  asio::co_spawn(m.d().executor, protocol::run_heartbeat_monitor(client, channel), asio::detached);
  asio::co_spawn(m.d().executor, forward_reports(channel, m.events, m.connection), asio::detached);
  if (auto conn = client.connection())
    asio::co_spawn(m.d().executor, forward_rejection(conn->token_rejected, m.events, m.connection), asio::detached);
}

// Publishes the client unless a recording began meanwhile. A client it
// displaces is disconnected (no recording can be using it then).
bool publish(Manager& m, const WebSocketClient& client) {
  auto& app = m.d().app;
  std::optional<WebSocketClient> displaced;
  const bool published = app.streaming_client.with_write([&](std::optional<WebSocketClient>& slot) {
    if (app.is_recording_active()) return false;
    displaced = std::exchange(slot, client);
    return true;
  });
  if (displaced && !displaced->same_connection(client))
    asio::co_spawn(m.d().executor, m.d().streaming.disconnect(*displaced), asio::detached);
  return published;
}

asio::awaitable<Exit> watch(Manager& m, const std::string& token) {
  std::uint32_t failures = 0;
  for (;;) {
    auto e = co_await m.events.async_pop();
    if (!e) co_return Exit::MonitorEnded;
    if (e->kind == Event::TokenChanged) {
      if (m.d().app.get_auth_token() == std::optional(token)) continue;
      QV_INFO(kTarget, "[ConnMgr] Auth token changed, reconnecting");
      co_return Exit::TokenChanged;
    }
    if (e->connection != m.connection) continue;
    if (e->kind == Event::TokenRejected) co_return Exit::TokenRejected;
    if (e->kind == Event::Alive) {
      failures = 0;
      m.emit_state("connected");
    } else if (e->kind == Event::Stale) {
      QV_WARN(kTarget, "Heartbeat failed, consecutive failures: {}", ++failures);
      QV_ERROR(kTarget, "Connection lost, will attempt to reconnect...");
      m.emit_state("reconnecting");
      co_return Exit::Stale;
    } else {
      QV_INFO(kTarget, "Heartbeat channel closed");
      co_return Exit::MonitorEnded;
    }
  }
}

// Takes the manager's connection out of the slot and closes it, once no
// recording uses it. The check and the removal share the slot's lock, and a
// start marks its recording active before it reads the slot, so a recording
// starting now opens its own connection instead. A client another recording
// published (another connection) is left alone.
asio::awaitable<void> clean_up(Manager& m, const WebSocketClient& client) {
  auto& app = m.d().app;
  for (;;) {
    if (app.is_recording_active()) {
      QV_INFO(kTarget, "[ConnMgr] Recording active during heartbeat exit, waiting for it to finish...");
      co_await wait_recording_finished(app, m.d().clock, m.d().timings.recording_poll);
      QV_INFO(kTarget, "[ConnMgr] Recording finished, proceeding with cleanup");
    }
    const bool idle = app.streaming_client.with_write([&](std::optional<WebSocketClient>& slot) {
      if (app.is_recording_active()) return false;
      if (slot && slot->same_connection(client)) slot.reset();
      return true;
    });
    if (idle) break;
  }
  co_await m.d().streaming.disconnect(client);
}

// A connection closed with no back-off to follow still ends in
// "disconnected" for the UI (the back-off says it itself).
asio::awaitable<void> drop_without_backoff(Manager& m, const WebSocketClient& client) {
  co_await m.d().streaming.disconnect(client);
  m.emit_state("disconnected");
}

// One connection from connect to its end. False when the manager must stop.
asio::awaitable<bool> run_one_connection(Manager& m) {
  const auto& d = m.d();
  const std::string token = co_await wait_for_token(m);
  const std::string url = d.websocket_url();
  const auto settings = d.app.read_settings();
  auto client = d.streaming.new_client(session::client_config_from_settings(settings, url, token));
  QV_INFO(kTarget, "Attempting to connect to WebSocket server: {} (opus_adaptive={}, force_opus={})",
          protocol::url_for_log(url),
          settings.opus_adaptive, settings.force_opus_transport);
  m.emit_state("connecting");
  auto results = co_await d.streaming.connect(client);
  if (!results) {
    const std::string e = app_error_to_string(results.error());
    QV_ERROR(kTarget, "Failed to connect to WebSocket server: {}", e);
    m.emit_state("failed");
    if (e.find("Authentication failed") != std::string::npos) {
      give_up_on_token(m);
      co_return false;
    }
    co_await back_off(m);
    co_return true;
  }
  if (d.app.is_recording_active()) {
    QV_INFO(kTarget, "[ConnMgr] Recording started during connect, discarding new connection");
    co_await drop_without_backoff(m, client);
    co_return true;
  }
  start_connection_tasks(m, client, std::move(*results));
  if (!publish(m, client)) {
    QV_INFO(kTarget, "[ConnMgr] Recording active before publishing persistent client, discarding connection");
    client.set_heartbeat_enabled(false);
    co_await drop_without_backoff(m, client);
    co_return true;
  }
  const Exit exit = co_await watch(m, token);
  if (exit == Exit::TokenRejected) {
    // As when the service refuses the token at connect: signed out, no retry.
    m.emit_state("failed");
    give_up_on_token(m);
    co_await clean_up(m, client);
    co_return false;
  }
  co_await clean_up(m, client);
  // A new token (or none, after sign-out) is a reason to reconnect at once,
  // not a failure.
  if (exit == Exit::TokenChanged) m.emit_state("disconnected");
  else co_await back_off(m);
  co_return true;
}

}  // namespace

asio::awaitable<void> wait_recording_finished(const state::AppState& app, runtime::Clock& clock,
                                              std::chrono::milliseconds poll) {
  while (app.is_recording_active()) co_await runtime::async_sleep_for(clock, poll);
}

asio::awaitable<void> run_connection_manager(Deps deps) {
  QV_INFO(kTarget, "Starting persistent WebSocket connection manager...");
  Manager m{deps};
  deps->app.set_auth_token_listener([events = m.events]() mutable { (void)events.try_push({Event::TokenChanged}); });
  for (;;) {
    co_await defer_while_recording(m);
    const bool go_on = co_await run_one_connection(m);
    if (!go_on) break;
  }
  deps->app.set_auth_token_listener({});
  m.events.close();
  deps->app.connection_manager_running.store(false);
}

bool spawn_connection_manager(Deps deps) {
  bool idle = false;
  if (!deps->app.connection_manager_running.compare_exchange_strong(idle, true)) {
    QV_DEBUG(kTarget, "[ConnMgr] Connection manager already running");
    return false;
  }
  auto executor = deps->executor;
  asio::co_spawn(executor, run_connection_manager(std::move(deps)), asio::detached);
  return true;
}

}  // namespace qv::connection
