#include "connection/push_replies.hpp"

#include "core/log/log.hpp"
#include "protocol/log_preview.hpp"

namespace qv::connection {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::push_handler";

// Empty when it was queued, else why not.
std::string_view queue_reply(const ReplyTo& to, protocol::ClientMessageType kind, protocol::ClientPayload payload) {
  auto client = to.client.lock();
  auto conn = to.connection.lock();
  if (!client || !conn || !client->is_current(conn) || !conn->text_out) return "its connection has closed";
  protocol::ClientMessage message{kind, client->get_active_session_id(), protocol::now_ms(), std::move(payload)};
  auto text = protocol::serialize_client_message(message);
  if (!text) return "it could not be serialised";
  switch (conn->text_out->try_push(std::move(*text))) {
    case runtime::PushStatus::Ok: return {};
    case runtime::PushStatus::Full: return "the send queue is full";
    case runtime::PushStatus::Closed: break;
  }
  return "its connection has closed";
}

}  // namespace

bool send_cursor_context_result(const ReplyTo& to, const std::string& round, const std::string& context) {
  protocol::ClientPayload p;
  p.round_id = round;
  p.cursor_context = context;
  const auto why = queue_reply(to, protocol::ClientMessageType::CURSOR_CONTEXT_RESULT, std::move(p));
  if (!why.empty()) {
    QV_WARN(kTarget, "CURSOR_CONTEXT_RESULT not sent: round_id={} ({})", round, why);
    return false;
  }
  QV_INFO(kTarget, "CURSOR_CONTEXT_RESULT sent: round_id={}, context_len={}", round,
          context.size());
  return true;
}

bool send_text_delivery_result(const ReplyTo& to, const std::string& round, bool success) {
  protocol::ClientPayload p;
  p.round_id = round;
  p.delivery_success = success;
  const auto why = queue_reply(to, protocol::ClientMessageType::TEXT_DELIVERY_RESULT, std::move(p));
  if (!why.empty()) {
    QV_WARN(kTarget, "TEXT_DELIVERY_RESULT not sent: round_id={} ({})", round, why);
    return false;
  }
  QV_INFO(kTarget, "TEXT_DELIVERY_RESULT sent: round_id={}, success={}", round, success);
  return true;
}

}  // namespace qv::connection
