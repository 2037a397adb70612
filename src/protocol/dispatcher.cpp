// What each server message does to the client, and which results it yields.
// Dictated and pushed text is logged by its length only.
#include <fmt/format.h>

#include "core/log/log.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/message_router.hpp"
#include "protocol/send_path.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

std::string shown(const std::optional<std::string>& v) {
  return v ? fmt::format("Some(\"{}\")", *v) : std::string("None");
}

asio::awaitable<void> queue_result(TranscriptionResult result, const WebSocketClient& client,
                                   const std::shared_ptr<Connection>& conn) {
  std::optional<TranscriptionResult> transcript;
  if (auto router = client.options().router) transcript = router->route(client, std::move(result));
  else transcript = MessageRouter{}.route(client, std::move(result));
  if (!transcript) co_return;
  if (!conn->results || !co_await conn->results->async_push(std::move(*transcript)))
    QV_WARN(kTarget, "Result receiver dropped");
}

// One message on its way through, and where its effects go.
struct Incoming {
  const ServerMessage& m;
  const ServerPayload& p;  // empty when the message has none
  const WebSocketClient& client;
  const std::shared_ptr<Connection>& conn;
  bool current;  // the connection is still the client's own
};

// Authentication replies settle the session, so none can be stale.
bool from_stale_session(const ServerMessage& m, const WebSocketClient& client) {
  if (m.type == ServerMessageType::AUTH_SUCCESS || m.type == ServerMessageType::AUTH_FAILED) return false;
  auto sid = client.get_active_session_id();
  if (passes_session_filter(m.session_id, sid)) return false;
  QV_DEBUG(kTarget, "Ignoring message for stale session: msg_sid={}, current_sid={}, type={}",
           *m.session_id, *sid, to_string(m.type));
  return true;
}

void on_auth_success(const Incoming& in) {
  if (!in.current) return;
  in.client.set_session_id(in.m.session_id.value_or("unknown"));
  in.client.set_connection_state(state::ConnectionState::Connected);
  QV_INFO(kTarget, "AUTH_SUCCESS: session_id={}, stable_device_id={}", in.m.session_id.value_or("unknown"),
          shown(in.p.device_id));
}

void on_auth_failed(const Incoming& in) {
  if (in.current) in.client.set_connection_state(state::ConnectionState::Failed);
  QV_ERROR(kTarget, "AUTH_FAILED: {}", in.p.message.value_or("Unknown error"));
}

void on_server_ready(const Incoming& in) {
  if (in.conn->token_withdrawn) {
    QV_WARN(kTarget, "SERVER_READY after the token was withdrawn; no audio is sent");
    return;
  }
  in.conn->server_ready = true;
  QV_INFO(kTarget, "SERVER_READY: Can start sending audio");
}

// The partial's payload and whole message, their text values masked.
void log_partial_detail(const ServerMessage& m) {
  QV_DEBUG(kTarget, "ASR_PARTIAL payload detail: {}",
           m.payload ? mask_text_values(server_payload_to_json(*m.payload).dump()) : std::string("null"));
  std::string full;
  try {
    full = mask_text_values(server_message_to_json(m).dump());
  } catch (const std::exception& e) {
    full = fmt::format("{{\"serialize_error\":\"{}\"}}", e.what());
  }
  QV_DEBUG(kTarget, "ASR_PARTIAL full message: {}", full);
}

bool from_stale_round(const TranscriptionResult& result, const WebSocketClient& client, bool partial) {
  auto expected = client.expected_round_id();
  if (passes_round_filter(result.round_id, expected)) return false;
  QV_DEBUG(kTarget, "Drop {} from stale round: result_round={}, expected_round={}", partial ? "ASR_PARTIAL" : "LLM_REFINED",
           *result.round_id, *expected);
  return true;
}

// ASR_PARTIAL and LLM_REFINED.
asio::awaitable<void> on_transcript(const Incoming& in) {
  const bool partial = in.m.type == ServerMessageType::ASR_PARTIAL;
  if (partial && log::enabled(log::Level::Debug, kTarget)) log_partial_detail(in.m);
  auto result = transcription_result_from_message(in.m);
  if (!result || from_stale_round(*result, in.client, partial)) co_return;
  if (partial) QV_INFO(kTarget, "ASR_PARTIAL: [len={}] (is_final: {})", result->text.size(), result->is_final);
  else QV_INFO(kTarget, "LLM_REFINED: [len={}] (was_corrected: {})", result->text.size(), result->was_corrected);
  co_await queue_result(std::move(*result), in.client, in.conn);
}

asio::awaitable<void> on_error(const Incoming& in) {
  const std::int32_t code = in.p.code.value_or(500);
  const std::string text = in.p.message.value_or("Unknown error");
  if (code == 503) {
    QV_WARN(kTarget, "Server BUSY [503]: {}", text);
    co_await queue_result(service_busy_result(in.m), in.client, in.conn);
    co_return;
  }
  QV_ERROR(kTarget, "Server ERROR [{}]: {}", code, text);
  if (code != 401) co_return;
  // Before anything else hears of it: no frame may leave after this.
  withdraw_token(in.client, *in.conn);
  if (in.current) {
    in.client.set_connection_state(state::ConnectionState::Failed);
    in.conn->token_rejected.set({});
  }
}

asio::awaitable<void> on_text_delivery(const Incoming& in) {
  const std::string text = in.p.refined_text.value_or("");
  QV_INFO(kTarget, "TEXT_DELIVERY from {}: [len={}] (len={}, round_id={})",
          in.p.source_platform.value_or("unknown"), text.size(), text.size(), shown(in.p.round_id));
  if (auto r = text_delivery_result(in.m)) co_await queue_result(std::move(*r), in.client, in.conn);
}

asio::awaitable<void> on_device_remember_prompt(const Incoming& in) {
  QV_INFO(kTarget, "DEVICE_REMEMBER_PROMPT received: device_name={}, platform={}",
          in.p.device_name.value_or(""), in.p.platform.value_or(""));
  co_await queue_result(device_remember_prompt_result(in.m), in.client, in.conn);
}

asio::awaitable<void> on_cursor_context_request(const Incoming& in) {
  QV_INFO(kTarget, "REQUEST_CURSOR_CONTEXT received: round_id={}", in.p.round_id.value_or(""));
  co_await queue_result(cursor_context_request_result(in.m), in.client, in.conn);
}

}  // namespace

bool passes_session_filter(const std::optional<std::string>& message_session,
                           const std::optional<std::string>& client_session) {
  return !message_session || !client_session || *message_session == *client_session;
}

bool passes_round_filter(const std::optional<std::string>& result_round,
                         const std::optional<std::string>& expected_round) {
  return !result_round || !expected_round || *result_round == *expected_round;
}

asio::awaitable<void> handle_server_message(const ServerMessage& m, const WebSocketClient& client,
                                            const std::shared_ptr<Connection>& conn) {
  QV_DEBUG(kTarget, "Processing server message: {}", to_string(m.type));
  const bool current = client.is_current(conn);
  if (from_stale_session(m, client)) co_return;
  const ServerPayload empty;
  const Incoming in{m, m.payload ? *m.payload : empty, client, conn, current};
  switch (m.type) {
    case ServerMessageType::AUTH_SUCCESS: on_auth_success(in); break;
    case ServerMessageType::AUTH_FAILED: on_auth_failed(in); break;
    case ServerMessageType::SERVER_READY: on_server_ready(in); break;
    case ServerMessageType::ASR_PARTIAL:
    case ServerMessageType::LLM_REFINED: co_await on_transcript(in); break;
    case ServerMessageType::ERROR: co_await on_error(in); break;
    case ServerMessageType::PING: break;
    case ServerMessageType::PONG: QV_TRACE(kTarget, "Received PONG"); break;
    case ServerMessageType::TEXT_DELIVERY: co_await on_text_delivery(in); break;
    case ServerMessageType::DEVICE_REMEMBER_PROMPT: co_await on_device_remember_prompt(in); break;
    case ServerMessageType::REQUEST_CURSOR_CONTEXT: co_await on_cursor_context_request(in); break;
  }
}

}  // namespace qv::protocol
