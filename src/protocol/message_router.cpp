#include "protocol/message_router.hpp"

#include "core/log/log.hpp"

namespace qv::protocol {
namespace {
constexpr const char* kTarget = "murmelin_lib::protocol::client";
}

Route route_of(const TranscriptionResult& r) {
  if (!r.asr_event_type) return Route::Transcription;
  const auto& k = *r.asr_event_type;
  if (k == "SERVICE_BUSY") return Route::ServiceBusy;
  if (k == "TEXT_DELIVERY") return Route::TextDelivery;
  if (k == "DEVICE_REMEMBER_PROMPT") return Route::DeviceRememberPrompt;
  if (k == "REQUEST_CURSOR_CONTEXT") return Route::CursorContextRequest;
  return Route::Transcription;
}

void MessageRouter::set_handler(Route route, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[static_cast<int>(route)] = std::move(handler);
}

std::optional<TranscriptionResult> MessageRouter::route(const WebSocketClient& origin, TranscriptionResult r) const {
  Route route = route_of(r);
  if (route == Route::Transcription) return r;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handlers_[static_cast<int>(route)];
  }
  if (!handler) {
    QV_WARN(kTarget, "No handler for {}, message dropped", *r.asr_event_type);
    return std::nullopt;
  }
  handler(origin, std::move(r));
  return std::nullopt;
}

}  // namespace qv::protocol
