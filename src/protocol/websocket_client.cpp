// The client handle's shared members and the two lifecycle operations.
#include "protocol/websocket_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "config/credential_policy.hpp"
#include "core/log/log.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/transport.hpp"
#include "protocol/ws_url.hpp"
#include "runtime/real_clock.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

}  // namespace

struct WebSocketClient::Shared {
  explicit Shared(ClientConfig c, ClientOptions o) : config(std::move(c)), options(std::move(o)) {
    if (!options.clock) own_clock = std::make_unique<runtime::RealClock>();
  }

  mutable std::shared_mutex config_mutex;
  ClientConfig config;
  const ClientOptions options;
  std::unique_ptr<runtime::RealClock> own_clock;

  mutable std::mutex state_mutex;
  state::ConnectionState state = state::ConnectionState::Disconnected;

  mutable std::shared_mutex session_mutex;
  std::optional<std::string> session_id;
  mutable std::shared_mutex round_mutex;
  std::optional<std::string> expected_round_id;

  mutable std::mutex last_message_mutex;
  std::optional<Instant> last_message;
  mutable std::mutex last_ping_mutex;
  std::optional<Instant> last_ping;
  mutable std::mutex rtt_mutex;
  std::optional<double> rtt_ms;

  std::atomic<std::uint64_t> packet_counter{0};
  AudioSendState audio_send;

  mutable std::mutex connection_mutex;
  std::shared_ptr<Connection> connection;
};

void Connection::tear_down() {
  connected = false;
  server_ready = false;
  heartbeat_enabled = false;
  if (text_out) text_out->close();
  if (audio_out) audio_out->close();
  if (results) results->close();
  token_rejected.close();
  if (transport) transport->abort();
}

WebSocketClient::WebSocketClient(ClientConfig config, ClientOptions options)
    : shared_(std::make_shared<Shared>(std::move(config), std::move(options))) {}

WebSocketClient new_websocket_client(ClientConfig config, ClientOptions options) {
  return WebSocketClient(std::move(config), std::move(options));
}

state::ConnectionState WebSocketClient::connection_state() const {
  std::lock_guard lock(shared_->state_mutex);
  return shared_->state;
}
void WebSocketClient::set_connection_state(state::ConnectionState s) const {
  std::lock_guard lock(shared_->state_mutex);
  shared_->state = s;
}

ClientConfig WebSocketClient::config() const {
  std::shared_lock lock(shared_->config_mutex);
  return shared_->config;
}
void WebSocketClient::set_config(ClientConfig config) const {
  std::unique_lock lock(shared_->config_mutex);
  shared_->config = std::move(config);
}
const ClientOptions& WebSocketClient::options() const { return shared_->options; }
runtime::Clock& WebSocketClient::clock() const {
  return shared_->options.clock ? *shared_->options.clock : *shared_->own_clock;
}

std::optional<std::string> WebSocketClient::get_active_session_id() const {
  std::shared_lock lock(shared_->session_mutex);
  return shared_->session_id;
}
void WebSocketClient::set_session_id(std::optional<std::string> id) const {
  std::unique_lock lock(shared_->session_mutex);
  shared_->session_id = std::move(id);
}
std::optional<std::string> WebSocketClient::expected_round_id() const {
  std::shared_lock lock(shared_->round_mutex);
  return shared_->expected_round_id;
}
void WebSocketClient::set_expected_round_id(std::optional<std::string> id) const {
  std::unique_lock lock(shared_->round_mutex);
  shared_->expected_round_id = std::move(id);
}
bool WebSocketClient::is_session_ready() const {
  return connection_state() == state::ConnectionState::Connected && get_active_session_id().has_value();
}

std::optional<Instant> WebSocketClient::last_message_instant() const {
  std::lock_guard lock(shared_->last_message_mutex);
  return shared_->last_message;
}
void WebSocketClient::set_last_message_instant(std::optional<Instant> t) const {
  std::lock_guard lock(shared_->last_message_mutex);
  shared_->last_message = t;
}
std::optional<Instant> WebSocketClient::last_ping_instant() const {
  std::lock_guard lock(shared_->last_ping_mutex);
  return shared_->last_ping;
}
void WebSocketClient::set_last_ping_instant(std::optional<Instant> t) const {
  std::lock_guard lock(shared_->last_ping_mutex);
  shared_->last_ping = t;
}
std::optional<double> WebSocketClient::round_trip_ms() const {
  std::lock_guard lock(shared_->rtt_mutex);
  return shared_->rtt_ms;
}
void WebSocketClient::set_round_trip_ms(std::optional<double> ms) const {
  std::lock_guard lock(shared_->rtt_mutex);
  shared_->rtt_ms = ms;
}
std::atomic<std::uint64_t>& WebSocketClient::packet_counter() const { return shared_->packet_counter; }
AudioSendState& WebSocketClient::audio_send() const { return shared_->audio_send; }

std::shared_ptr<Connection> WebSocketClient::connection() const {
  std::lock_guard lock(shared_->connection_mutex);
  return shared_->connection;
}
bool WebSocketClient::is_current(const std::shared_ptr<Connection>& conn) const {
  std::lock_guard lock(shared_->connection_mutex);
  return conn && shared_->connection == conn;
}
std::shared_ptr<Connection> WebSocketClient::replace_connection(std::shared_ptr<Connection> next) const {
  std::lock_guard lock(shared_->connection_mutex);
  std::swap(shared_->connection, next);
  return next;
}
bool WebSocketClient::connected() const {
  auto c = connection();
  return c && c->connected;
}
bool WebSocketClient::connection_gone() const {
  auto c = connection();
  return !c || c->gone();
}
bool WebSocketClient::server_ready() const {
  auto c = connection();
  return c && c->server_ready;
}
void WebSocketClient::set_server_ready(bool on) const {
  if (auto c = connection()) c->server_ready = on;
}
bool WebSocketClient::heartbeat_enabled() const {
  auto c = connection();
  return c && c->heartbeat_enabled;
}
void WebSocketClient::set_heartbeat_enabled(bool on) const {
  if (auto c = connection()) c->heartbeat_enabled = on;
}

std::optional<WebSocketClient> WebSocketClient::Weak::lock() const {
  auto s = std::static_pointer_cast<Shared>(shared_.lock());
  if (!s) return std::nullopt;
  return WebSocketClient(std::move(s));
}
WebSocketClient::Weak WebSocketClient::weak() const {
  Weak w;
  w.shared_ = shared_;
  return w;
}

asio::awaitable<Result<void>> send_message(const WebSocketClient& client, const ClientMessage& message) {
  auto text = serialize_client_message(message);
  if (!text) {
    const auto* pe = text.error().as<ProtocolError>();
    co_return fail(ProtocolError::websocket(pe ? pe->detail : text.error().message()));
  }
  auto conn = client.connection();
  if (!conn || !conn->text_out) co_return fail(ProtocolError::connection_closed());
  if (!co_await conn->text_out->async_push(std::move(*text))) co_return fail(ProtocolError::websocket("channel closed"));
  co_return Result<void>{};
}

asio::awaitable<Result<ResultQueue>> connect(WebSocketClient client) {
  auto ex = co_await asio::this_coro::executor;
  const auto& timings = client.options().timings;

  // A connection still running on this handle is replaced: end its tasks.
  auto conn = std::make_shared<Connection>();
  conn->connected = true;
  if (auto old = client.replace_connection(conn)) old->tear_down();

  client.set_connection_state(state::ConnectionState::Connecting);
  client.packet_counter() = 0;
  client.audio_send().reset_for_connection();
  client.set_expected_round_id(std::nullopt);
  // A session id left from an earlier connection would pass the wait below.
  client.set_session_id(std::nullopt);

  auto failed = [&](ProtocolError e) -> Result<ResultQueue> {
    client.replace_connection(nullptr);
    conn->tear_down();
    return fail(std::move(e));
  };

  const auto config = client.config();
  QV_INFO(kTarget, "Connecting to WebSocket: {}", url_for_log(config.url));
  // One reading decides both the credential rule and where the socket goes.
  const auto address = config::read_clean_url(config.url);
  if (!address) co_return failed(ProtocolError::connect(address.error()));
  auto url = ws_url_from(*address);
  if (!url) co_return failed(ProtocolError::connect(url.error()));
  if (carries_credential(config) && !config::may_carry_credentials(*address)) {
    // AUTH would carry the token in the clear to another machine.
    QV_WARN(kTarget, "Not sending the sign-in token over plain ws to a remote address: {}", url_for_log(config.url));
    co_return failed(ProtocolError::connect(std::string(config::kCredentialWithheld)));
  }
  auto transport = co_await Transport::open(*url, client.options());
  if (!transport) co_return failed(ProtocolError::connect(transport.error()));
  conn->transport = *transport;
  if (!client.is_current(conn)) {
    // A disconnect or another connect ran while the handshake was under way.
    conn->tear_down();
    co_return fail(ProtocolError::connect("connection replaced"));
  }
  QV_INFO(kTarget, "WebSocket connection established, starting AUTH...");

  auto out_signal = std::make_shared<Signal>(ex);
  conn->text_out = std::make_shared<AsyncQueue<std::string>>(timings.text_queue_capacity, out_signal);
  conn->audio_out = std::make_shared<AsyncQueue<std::string>>(timings.audio_queue_capacity, out_signal);
  conn->results.emplace(timings.result_queue_capacity);
  asio::co_spawn(ex, run_writer(client, conn), asio::detached);
  asio::co_spawn(ex, run_reader(client, conn), asio::detached);

  auto auth = build_auth_message(config, device_name_from_system(), timezone_from_system());
  if (auto sent = co_await send_message(client, auth); !sent) {
    client.replace_connection(nullptr);
    conn->tear_down();
    co_return fail(sent.error());
  }

  auto& clock = client.clock();
  const auto start = clock.now_steady();
  for (;;) {
    if (clock.now_steady() - start >= timings.auth_timeout)
      co_return failed(ProtocolError::connect("Authentication timeout"));
    if (auto sid = client.get_active_session_id()) {
      QV_INFO(kTarget, "Authentication successful, session: {}", *sid);
      client.set_connection_state(state::ConnectionState::Connected);
      co_return *conn->results;
    }
    if (client.connection_state() == state::ConnectionState::Failed)
      co_return failed(ProtocolError::connect("Authentication failed"));
    if (conn->reader_ended || !client.is_current(conn)) {
      // No verdict will come. Not a rejection either: the caller retries
      // rather than signing the user out.
      QV_WARN(kTarget, "Connection closed during authentication");
      co_return failed(ProtocolError::connect("Authentication timeout"));
    }
    co_await runtime::async_sleep_for(clock, timings.auth_poll);
  }
}

asio::awaitable<void> disconnect(WebSocketClient client) {
  auto conn = client.replace_connection(nullptr);
  if (conn) {
    conn->heartbeat_enabled = false;
    conn->connected = false;
    conn->server_ready = false;
  }
  client.set_connection_state(state::ConnectionState::Disconnected);
  client.set_session_id(std::nullopt);
  client.set_expected_round_id(std::nullopt);
  client.set_last_message_instant(std::nullopt);
  client.audio_send().reset_for_connection();
  if (conn) {
    if (conn->text_out) conn->text_out->close();
    if (conn->audio_out) conn->audio_out->close();
    if (conn->results) conn->results->close();
    conn->token_rejected.close();
    if (conn->transport) co_await conn->transport->close(1000);
  }
  QV_INFO(kTarget, "WebSocket client disconnected");
}

}  // namespace qv::protocol
