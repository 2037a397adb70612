// The writer task of one connection: the only code that sends on the socket.
#include "core/log/log.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/transport.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

// Frames that open or close a round must follow the audio queued before them.
bool is_round_barrier(std::string_view frame) {
  return frame.starts_with(R"({"type":"STOP_MIC")") || frame.starts_with(R"({"type":"START_MIC")");
}

// Audio the service will no longer take: the connection's token was
// withdrawn while it waited in the queue.
bool withheld(const Connection& conn, bool binary) { return binary && conn.token_withdrawn; }

// False when the writer must end (the error is logged).
asio::awaitable<bool> send_frame(Transport& transport, bool binary, std::string frame, long timeout_s) {
  if (binary) QV_DEBUG(kTarget, "Sending binary message: {} bytes", frame.size());
  else if (log::enabled(log::Level::Debug, kTarget))
    QV_DEBUG(kTarget, "Sending text message: {}", client_frame_preview(frame));
  auto error = co_await transport.write(binary, std::move(frame));
  if (!error) co_return true;
  const char* what = binary ? "binary" : "text";
  if (*error == "write timed out")
    QV_ERROR(kTarget, "Timeout ({}s) sending {} message — connection likely dead", timeout_s, what);
  else
    QV_ERROR(kTarget, "Failed to send {} message: {}", what, *error);
  co_return false;
}

}  // namespace

asio::awaitable<void> run_writer(WebSocketClient client, std::shared_ptr<Connection> conn) {
  auto transport = conn->transport;
  auto& text = *conn->text_out;
  auto& audio = *conn->audio_out;
  const long timeout_s =
      std::chrono::duration_cast<std::chrono::seconds>(client.options().timings.write_timeout).count();
  bool text_turn = true;  // alternate when both queues hold frames
  bool ok = true;
  while (ok && conn->connected) {
    std::optional<std::string> frame;
    bool binary = false;
    if (text_turn) {
      if ((frame = text.try_pop())) binary = false;
      else if ((frame = audio.try_pop())) binary = true;
    } else {
      if ((frame = audio.try_pop())) binary = true;
      else if ((frame = text.try_pop())) binary = false;
    }
    if (!frame) {
      if (text.closed_and_empty() && audio.closed_and_empty()) {
        QV_DEBUG(kTarget, "Writer channels closed");
        break;
      }
      co_await text.signal()->wait();
      continue;
    }
    text_turn = binary;
    if (withheld(*conn, binary)) continue;
    if (!binary && is_round_barrier(*frame)) {
      while (ok) {
        auto pending = audio.try_pop();
        if (!pending) break;
        if (!withheld(*conn, true)) ok = co_await send_frame(*transport, true, std::move(*pending), timeout_s);
      }
      if (!ok) break;
    }
    ok = co_await send_frame(*transport, binary, std::move(*frame), timeout_s);
  }
  QV_WARN(kTarget, "WebSocket writer task ending — marking connection as dead");
  conn->server_ready = false;
  // Nothing will send what is queued now: later puts fail instead of being
  // counted as audio the service will get.
  text.close();
  audio.close();
  if (client.is_current(conn)) client.set_connection_state(state::ConnectionState::Disconnected);
  conn->connected = false;
  QV_INFO(kTarget, "WebSocket writer task ended");
}

}  // namespace qv::protocol
