#include "session/transcription_result.hpp"

#include <cmath>

#include <fmt/format.h>

namespace qv::session {
namespace {

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json TranscriptionResult::to_json() const {
  nlohmann::ordered_json j;
  j["session_id"] = opt(session_id);
  j["round_id"] = opt(round_id);
  j["text"] = text;
  j["asr_event_type"] = opt(asr_event_type);
  j["delta_text"] = opt(delta_text);
  j["unstable_text"] = opt(unstable_text);
  j["delta_is_rewrite"] = opt(delta_is_rewrite);
  j["committed_text"] = opt(committed_text);
  j["preview_text"] = opt(preview_text);
  j["is_llm_refined"] = is_llm_refined;
  j["is_final"] = is_final;
  j["was_corrected"] = was_corrected;
  j["original_text"] = opt(original_text);
  // Shortest decimal that reads back as the same float (0.95f → 0.95).
  j["confidence"] = std::isfinite(confidence) ? nlohmann::ordered_json(std::stod(fmt::format("{}", confidence)))
                                               : nlohmann::ordered_json(nullptr);
  j["timestamp_ms"] = timestamp_ms;
  return j;
}

}  // namespace qv::session
