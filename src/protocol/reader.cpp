// The reader task of one connection.
#include <boost/asio/this_coro.hpp>

#include "core/log/log.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/frame_adaptation.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/transport.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

// One sample per PING: a duplicate or unsolicited PONG would otherwise be
// measured against the same PING and skew the estimate.
void update_round_trip(const WebSocketClient& client) {
  auto sent = client.last_ping_instant();
  if (!sent) return;
  client.set_last_ping_instant(std::nullopt);
  double sample = std::chrono::duration<double, std::milli>(client.clock().now_steady() - *sent).count();
  client.set_round_trip_ms(next_round_trip(client.round_trip_ms(), sample));
}

asio::awaitable<void> answer_ping(const WebSocketClient& client, const std::shared_ptr<Connection>& conn) {
  ClientMessage pong{ClientMessageType::PONG, client.get_active_session_id(), now_ms(), std::nullopt};
  auto text = serialize_client_message(pong);
  if (!text) co_return;
  if (conn->text_out && co_await conn->text_out->async_push(std::move(*text)))
    QV_TRACE(kTarget, "Responded to server PING with PONG");
}

}  // namespace

asio::awaitable<void> run_reader(WebSocketClient client, std::shared_ptr<Connection> conn) {
  auto transport = conn->transport;
  // Held weakly: the transport belongs to the connection, which the client holds.
  transport->set_control_handler([weak_client = client.weak(), weak_conn = std::weak_ptr(conn)](Transport::Control c) {
    if (c == Transport::Control::Ping) {
      QV_TRACE(kTarget, "Received ping");
      return;
    }
    auto cl = weak_client.lock();
    auto cn = weak_conn.lock();
    if (cl && cn && cl->is_current(cn)) cl->mark_last_message_now();
    QV_TRACE(kTarget, "Received WebSocket pong");
  });

  for (;;) {
    TransportEvent ev = co_await transport->read();
    using Kind = TransportEvent::Kind;
    if (ev.kind == Kind::Ended) {
      QV_INFO(kTarget, "WebSocket stream ended");
      break;
    }
    if (ev.kind == Kind::Error) {
      QV_ERROR(kTarget, "WebSocket error: {}", ev.data);
      if (client.is_current(conn)) client.set_connection_state(state::ConnectionState::Disconnected);
      break;
    }
    if (ev.kind == Kind::Closed) {
      QV_INFO(kTarget, "WebSocket closed by server");
      QV_DEBUG(kTarget, "Close code {}: {}", ev.close_code, ev.data);
      if (client.is_current(conn)) client.set_connection_state(state::ConnectionState::Disconnected);
      break;
    }
    if (ev.kind == Kind::Binary) {
      QV_DEBUG(kTarget, "Received binary message: {} bytes", ev.data.size());
      continue;
    }
    if (ev.kind == Kind::Oversize) {
      QV_WARN(kTarget, "Skipping oversize message ({} bytes)", ev.size);
      continue;
    }

    const std::string& text = ev.data;
    if (log::enabled(log::Level::Debug, kTarget))
      QV_DEBUG(kTarget, "Received text message: {}", server_frame_preview(text));
    auto parsed = parse_server_message(text);
    if (!parsed) {
      // The description can name a key of the frame ("duplicate field").
      QV_WARN(kTarget, "Failed to parse server message: {} (len={})", parsed.error(), text.size());
      continue;
    }
    if (client.is_current(conn)) client.mark_last_message_now();
    if (parsed->type == ServerMessageType::PONG) update_round_trip(client);
    if (parsed->type == ServerMessageType::PING) co_await answer_ping(client, conn);
    co_await handle_server_message(*parsed, client, conn);
  }

  transport->set_control_handler(nullptr);
  conn->connected = false;
  conn->server_ready = false;
  conn->reader_ended = true;
  // Nothing more can arrive: let the writer and the result consumer finish.
  if (conn->text_out) conn->text_out->close();
  if (conn->audio_out) conn->audio_out->close();
  if (conn->results) conn->results->close();
  conn->token_rejected.close();
  transport->abort();
  QV_INFO(kTarget, "WebSocket reader task ended");
}

}  // namespace qv::protocol
