// The streaming client handle. Copies share one connection: the published
// client in AppState, the recording code and the connection's tasks all see
// the same state. Every member is thread-safe (own lock or atomic), except
// where a function says it runs on the io thread.
//
// Each `connect` makes a fresh `Connection` (flags, socket, queues): tasks of
// an earlier connection keep their own and never act on a newer one.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "protocol/coro.hpp"

#include "core/errors/app_error.hpp"
#include "protocol/async_queue.hpp"
#include "protocol/audio_send_state.hpp"
#include "protocol/client_config.hpp"
#include "protocol/messages.hpp"
#include "protocol/timings.hpp"
#include "runtime/bounded_queue.hpp"
#include "runtime/clock.hpp"
#include "runtime/one_shot.hpp"
#include "state/states.hpp"

namespace qv::protocol {

class Transport;
class MessageRouter;

using ResultQueue = runtime::BoundedQueue<TranscriptionResult>;
using HeartbeatChannel = runtime::BoundedQueue<bool>;
using Instant = runtime::SteadyTime;

// One connection's own objects. The queues are created by `connect` on the io
// executor; the transport is used on the io thread only.
struct Connection {
  std::atomic<bool> connected{false};
  std::atomic<bool> heartbeat_enabled{false};
  std::atomic<bool> server_ready{false};
  std::atomic<bool> reader_ended{false};
  // Set (for good) when the service answers ERROR 401 here; the connection
  // then takes no audio and SERVER_READY no longer opens it.
  std::atomic<bool> token_withdrawn{false};
  std::shared_ptr<Transport> transport;
  std::shared_ptr<AsyncQueue<std::string>> text_out;   // JSON text frames
  std::shared_ptr<AsyncQueue<std::string>> audio_out;  // binary frames
  std::optional<ResultQueue> results;
  // Set when the service answers ERROR 401 on this connection: its token is
  // no longer accepted. Closed without a value when the connection ends.
  runtime::OneShot<runtime::Ready> token_rejected;

  // Ends every task of the connection: queues closed, socket cut. io thread.
  void tear_down();
  // Nothing more will arrive or leave here: the connection ended (reader or
  // writer gone, found stale, disconnected, torn down) or its token was
  // withdrawn. Once true it stays true.
  bool gone() const { return !connected || reader_ended || token_withdrawn; }
};

class WebSocketClient {
 public:
  WebSocketClient() : WebSocketClient(default_client_config()) {}
  explicit WebSocketClient(ClientConfig config, ClientOptions options = {});

  state::ConnectionState connection_state() const;
  void set_connection_state(state::ConnectionState s) const;
  // True when both handles refer to the same connection.
  bool same_connection(const WebSocketClient& other) const { return shared_ == other.shared_; }

  ClientConfig config() const;
  void set_config(ClientConfig config) const;
  const ClientOptions& options() const;
  // The clock of the options, or the client's own real clock.
  runtime::Clock& clock() const;

  std::optional<std::string> get_active_session_id() const;
  void set_session_id(std::optional<std::string> id) const;
  std::optional<std::string> expected_round_id() const;
  void set_expected_round_id(std::optional<std::string> id) const;
  // Connected and a session id is present.
  bool is_session_ready() const;

  std::optional<Instant> last_message_instant() const;
  void set_last_message_instant(std::optional<Instant> t) const;
  void mark_last_message_now() const { set_last_message_instant(clock().now_steady()); }
  std::optional<Instant> last_ping_instant() const;
  void set_last_ping_instant(std::optional<Instant> t) const;
  std::optional<double> round_trip_ms() const;
  void set_round_trip_ms(std::optional<double> ms) const;
  std::atomic<std::uint64_t>& packet_counter() const;
  // Transport, encoder, PCM batch and backpressure members of the round.
  AudioSendState& audio_send() const;

  // The current connection (null before the first connect and after
  // disconnect) and its flags (false when there is none).
  std::shared_ptr<Connection> connection() const;
  bool is_current(const std::shared_ptr<Connection>& conn) const;
  bool connected() const;
  // True when there is no current connection or it is gone (see
  // Connection::gone): a round on it can expect no more results.
  bool connection_gone() const;
  bool server_ready() const;
  void set_server_ready(bool on) const;
  bool heartbeat_enabled() const;
  void set_heartbeat_enabled(bool on) const;

  // Internal: `connect` installs and `disconnect` removes the connection.
  std::shared_ptr<Connection> replace_connection(std::shared_ptr<Connection> next) const;

  // A reference that does not keep the client alive (for callbacks held by
  // the connection itself).
  class Weak {
   public:
    std::optional<WebSocketClient> lock() const;

   private:
    friend class WebSocketClient;
    std::weak_ptr<void> shared_;
  };
  Weak weak() const;

 private:
  struct Shared;
  explicit WebSocketClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

WebSocketClient new_websocket_client(ClientConfig config, ClientOptions options = {});

// Opens the connection, starts its reader and writer, sends AUTH and waits for
// the verdict. On success the receiver of the connection's result queue (only
// transcripts arrive there; other kinds go to the router's handlers). Errors:
// Connect with the handshake's text, "Authentication failed",
// "Authentication timeout" (also at once when the connection closes before a
// verdict), or the credential-withheld text (a token or API
// key would go over plain ws to a remote host: nothing is opened).
// A failed connect leaves nothing running. Runs on the io thread.
boost::asio::awaitable<Result<ResultQueue>> connect(WebSocketClient client);

// Closes the socket (close frame 1000, bounded by the close limit) and ends
// the reader, writer, monitors and result queue of the connection. Never
// fails; fine on a never-connected client. Runs on the io thread.
boost::asio::awaitable<void> disconnect(WebSocketClient client);

// Serialises and queues a text frame, waiting for room. Errors: Protocol
// WebSocket (serialisation), ConnectionClosed (no connection), WebSocket
// "channel closed" (the writer is gone). Runs on the io thread.
boost::asio::awaitable<Result<void>> send_message(const WebSocketClient& client, const ClientMessage& message);

}  // namespace qv::protocol
