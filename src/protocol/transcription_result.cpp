// How server frames become results. The confidences are 32-bit floats and are
// written in their shortest form ("0.9", not 0.8999999761581421).
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text/ascii.hpp"
#include "protocol/messages.hpp"

namespace qv::protocol {
namespace {

using ojson = nlohmann::ordered_json;

template <class T>
ojson or_null(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

ojson float_json(float f) {
  if (!std::isfinite(f)) return nullptr;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

TranscriptionResult base_result(const ServerMessage& m) {
  TranscriptionResult r;
  r.session_id = m.session_id;
  r.timestamp_ms = m.timestamp ? *m.timestamp : now_ms();
  return r;
}

const ServerPayload& payload_or_empty(const ServerMessage& m) {
  static const ServerPayload kEmpty;
  return m.payload ? *m.payload : kEmpty;
}

std::string trim_upper(std::string_view s) {
  std::string out(text::trim_ascii(s));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool is_final_event_type(const std::optional<std::string>& event_type) {
  if (!event_type) return false;
  auto e = trim_upper(*event_type);
  return e == "EVENT_TYPE_FLUSHED" || e == "EVENT_TYPE_FINAL" || e == "FLUSHED" || e == "FINAL";
}

std::optional<TranscriptionResult> transcription_result_from_message(const ServerMessage& m) {
  if (!m.payload) return std::nullopt;
  const ServerPayload& p = *m.payload;
  TranscriptionResult r = base_result(m);
  r.round_id = p.round_id;
  switch (m.type) {
    case ServerMessageType::ASR_PARTIAL:
      r.text = p.text.value_or("");
      r.asr_event_type = p.event_type;
      r.delta_text = p.delta_text;
      r.unstable_text = p.unstable_text;
      r.delta_is_rewrite = p.delta_is_rewrite;
      r.confidence = kPartialConfidence;
      r.is_final = p.is_final ? *p.is_final : is_final_event_type(p.event_type);
      return r;
    case ServerMessageType::LLM_REFINED:
      r.text = p.refined_text.value_or("");
      r.original_text = p.raw_text;
      r.confidence = kRefinedConfidence;
      r.is_llm_refined = true;
      r.is_final = p.is_final.value_or(true);
      r.was_corrected = p.raw_text != p.refined_text;
      return r;
    default: return std::nullopt;
  }
}

TranscriptionResult service_busy_result(const ServerMessage& m) {
  const ServerPayload& p = payload_or_empty(m);
  TranscriptionResult r = base_result(m);
  r.text = p.message.value_or("Unknown error");
  r.round_id = p.round_id;
  r.asr_event_type = "SERVICE_BUSY";
  return r;
}

std::optional<TranscriptionResult> text_delivery_result(const ServerMessage& m) {
  const ServerPayload& p = payload_or_empty(m);
  TranscriptionResult r = base_result(m);
  r.text = p.refined_text.value_or("");
  if (r.text.empty()) return std::nullopt;
  r.round_id = p.round_id;
  r.asr_event_type = "TEXT_DELIVERY";
  r.original_text = p.raw_text;
  r.confidence = kRefinedConfidence;
  r.is_llm_refined = true;
  r.is_final = true;
  r.was_corrected = p.raw_text.has_value();
  return r;
}

TranscriptionResult device_remember_prompt_result(const ServerMessage& m) {
  const ServerPayload& p = payload_or_empty(m);
  TranscriptionResult r = base_result(m);
  r.text = p.device_name.value_or("");
  r.asr_event_type = "DEVICE_REMEMBER_PROMPT";
  r.delta_text = p.platform.value_or("");
  return r;
}

TranscriptionResult cursor_context_request_result(const ServerMessage& m) {
  const ServerPayload& p = payload_or_empty(m);
  TranscriptionResult r = base_result(m);
  r.round_id = p.round_id.value_or("");
  r.asr_event_type = "REQUEST_CURSOR_CONTEXT";
  return r;
}

ojson transcription_result_to_json(const TranscriptionResult& r) {
  ojson j = ojson::object();
  j["session_id"] = or_null(r.session_id);
  j["round_id"] = or_null(r.round_id);
  j["text"] = r.text;
  j["asr_event_type"] = or_null(r.asr_event_type);
  j["delta_text"] = or_null(r.delta_text);
  j["unstable_text"] = or_null(r.unstable_text);
  j["delta_is_rewrite"] = or_null(r.delta_is_rewrite);
  j["committed_text"] = or_null(r.committed_text);
  j["preview_text"] = or_null(r.preview_text);
  j["is_llm_refined"] = r.is_llm_refined;
  j["is_final"] = r.is_final;
  j["was_corrected"] = r.was_corrected;
  j["original_text"] = or_null(r.original_text);
  j["confidence"] = float_json(r.confidence);
  j["timestamp_ms"] = r.timestamp_ms;
  return j;
}

}  // namespace qv::protocol
