// What each server message does to the client, and which results it yields.
// Dictated and pushed text is logged by its length only.
#include <fmt/format.h>

#include "core/log/log.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/message_router.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

std::string shown(const std::optional<std::string>& v) {
  return v ? fmt::format("Some(\"{}\")", escape_for_log(*v)) : std::string("None");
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
  if (m.type != ServerMessageType::AUTH_SUCCESS && m.type != ServerMessageType::AUTH_FAILED) {
    auto sid = client.get_active_session_id();
    if (!passes_session_filter(m.session_id, sid)) {
      QV_DEBUG(kTarget, "Ignoring message for stale session: msg_sid={}, current_sid={}, type={}",
               escape_for_log(*m.session_id), escape_for_log(*sid), to_string(m.type));
      co_return;
    }
  }
  const ServerPayload empty;
  const ServerPayload& p = m.payload ? *m.payload : empty;

  switch (m.type) {
    case ServerMessageType::AUTH_SUCCESS:
      if (!current) co_return;
      client.set_session_id(m.session_id.value_or("unknown"));
      client.set_connection_state(state::ConnectionState::Connected);
      QV_INFO(kTarget, "AUTH_SUCCESS: session_id={}, stable_device_id={}", escape_for_log(m.session_id.value_or("unknown")),
              shown(p.device_id));
      break;
    case ServerMessageType::AUTH_FAILED:
      if (current) client.set_connection_state(state::ConnectionState::Failed);
      QV_ERROR(kTarget, "AUTH_FAILED: {}", escape_for_log(p.message.value_or("Unknown error")));
      break;
    case ServerMessageType::SERVER_READY:
      conn->server_ready = true;
      QV_INFO(kTarget, "SERVER_READY: Can start sending audio");
      break;
    case ServerMessageType::ASR_PARTIAL:
    case ServerMessageType::LLM_REFINED: {
      const bool partial = m.type == ServerMessageType::ASR_PARTIAL;
      if (partial && log::enabled(log::Level::Debug, kTarget)) {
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
      auto result = transcription_result_from_message(m);
      if (!result) co_return;
      auto expected = client.expected_round_id();
      if (!passes_round_filter(result->round_id, expected)) {
        QV_DEBUG(kTarget, "Drop {} from stale round: result_round={}, expected_round={}", partial ? "ASR_PARTIAL" : "LLM_REFINED",
                 escape_for_log(*result->round_id), escape_for_log(*expected));
        co_return;
      }
      if (partial) QV_INFO(kTarget, "ASR_PARTIAL: [len={}] (is_final: {})", result->text.size(), result->is_final);
      else QV_INFO(kTarget, "LLM_REFINED: [len={}] (was_corrected: {})", result->text.size(), result->was_corrected);
      co_await queue_result(std::move(*result), client, conn);
      break;
    }
    case ServerMessageType::ERROR: {
      const std::int32_t code = p.code.value_or(500);
      const std::string text = escape_for_log(p.message.value_or("Unknown error"));
      if (code == 503) {
        QV_WARN(kTarget, "Server BUSY [503]: {}", text);
        co_await queue_result(service_busy_result(m), client, conn);
      } else {
        QV_ERROR(kTarget, "Server ERROR [{}]: {}", code, text);
        if (code == 401 && current) {
          client.set_connection_state(state::ConnectionState::Failed);
          conn->token_rejected.set({});
        }
      }
      break;
    }
    case ServerMessageType::PING: break;
    case ServerMessageType::PONG: QV_TRACE(kTarget, "Received PONG"); break;
    case ServerMessageType::TEXT_DELIVERY: {
      const std::string text = p.refined_text.value_or("");
      QV_INFO(kTarget, "TEXT_DELIVERY from {}: [len={}] (len={}, round_id={})",
              escape_for_log(p.source_platform.value_or("unknown")), text.size(), text.size(), shown(p.round_id));
      if (auto r = text_delivery_result(m)) co_await queue_result(std::move(*r), client, conn);
      break;
    }
    case ServerMessageType::DEVICE_REMEMBER_PROMPT:
      QV_INFO(kTarget, "DEVICE_REMEMBER_PROMPT received: device_name={}, platform={}",
              escape_for_log(p.device_name.value_or("")), escape_for_log(p.platform.value_or("")));
      co_await queue_result(device_remember_prompt_result(m), client, conn);
      break;
    case ServerMessageType::REQUEST_CURSOR_CONTEXT:
      QV_INFO(kTarget, "REQUEST_CURSOR_CONTEXT received: round_id={}", escape_for_log(p.round_id.value_or("")));
      co_await queue_result(cursor_context_request_result(m), client, conn);
      break;
  }
}

}  // namespace qv::protocol
