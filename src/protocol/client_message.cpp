// Writing client frames. Key order is part of the format, so the frames are
// built with ordered_json rather than a map.
#include <array>

#include "protocol/messages.hpp"

namespace qv::protocol {
namespace {

using ojson = nlohmann::ordered_json;

template <class T>
void put(ojson& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = *value;
}

ojson options_json(const MicOptions& o) {
  ojson j = ojson::object();
  put(j, "enable_llm", o.enable_llm);
  put(j, "smart_punctuation", o.smart_punctuation);
  put(j, "voice_mode", o.voice_mode);
  put(j, "app_name", o.app_name);
  put(j, "input_context", o.input_context);
  put(j, "opus_frame_ms", o.opus_frame_ms);
  put(j, "opus_bitrate_bps", o.opus_bitrate_bps);
  put(j, "opus_adaptive", o.opus_adaptive);
  put(j, "opus_max_frame_ms", o.opus_max_frame_ms);
  put(j, "realtime_partial", o.realtime_partial);
  return j;
}

ojson payload_json(const ClientPayload& p) {
  ojson j = ojson::object();
  put(j, "token", p.token);
  put(j, "client_version", p.client_version);
  put(j, "platform", p.platform);
  put(j, "device_name", p.device_name);
  put(j, "timezone", p.timezone);
  put(j, "mode", p.mode);
  put(j, "language", p.language);
  put(j, "format", p.format);
  put(j, "sample_rate", p.sample_rate);
  if (p.options) j["options"] = options_json(*p.options);
  put(j, "round_id", p.round_id);
  put(j, "last_packet_seq", p.last_packet_seq);
  put(j, "accepted", p.accepted);
  put(j, "delivery_success", p.delivery_success);
  put(j, "cursor_context", p.cursor_context);
  return j;
}

}  // namespace

std::string_view to_string(ClientMessageType t) {
  switch (t) {
    case ClientMessageType::AUTH: return "AUTH";
    case ClientMessageType::START_MIC: return "START_MIC";
    case ClientMessageType::STOP_MIC: return "STOP_MIC";
    case ClientMessageType::PAUSE_OF_SPEECH: return "PAUSE_OF_SPEECH";
    case ClientMessageType::PING: return "PING";
    case ClientMessageType::PONG: return "PONG";
    case ClientMessageType::DEVICE_REMEMBER_RESPONSE: return "DEVICE_REMEMBER_RESPONSE";
    case ClientMessageType::TEXT_DELIVERY_RESULT: return "TEXT_DELIVERY_RESULT";
    case ClientMessageType::CURSOR_CONTEXT_RESULT: return "CURSOR_CONTEXT_RESULT";
  }
  return "PING";
}

Result<std::string> serialize_client_message(const ClientMessage& message) {
  try {
    ojson j = ojson::object();
    j["type"] = std::string(to_string(message.type));
    put(j, "session_id", message.session_id);
    j["timestamp"] = message.timestamp;
    if (message.payload) j["payload"] = payload_json(*message.payload);
    return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(ProtocolError::serialization(e.what()));
  }
}

ClientMessage new_stop_mic_message(std::string session_id, std::uint64_t last_packet_seq) {
  ClientPayload payload;
  payload.last_packet_seq = last_packet_seq;
  return ClientMessage{ClientMessageType::STOP_MIC, std::move(session_id), now_ms(), std::move(payload)};
}

std::uint64_t epoch_ms(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t now_ms() { return epoch_ms(std::chrono::system_clock::now()); }

}  // namespace qv::protocol
