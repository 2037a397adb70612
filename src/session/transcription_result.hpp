// One recognition result as the connection's reader hands it over. Mirrors
// the streaming client's result record field for field (same JSON order) so
// that the session code can be built and tested before the client lands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::session {

struct TranscriptionResult {
  std::optional<std::string> session_id;
  std::optional<std::string> round_id;
  std::string text;
  std::optional<std::string> asr_event_type;
  std::optional<std::string> delta_text;
  std::optional<std::string> unstable_text;
  std::optional<bool> delta_is_rewrite;
  std::optional<std::string> committed_text;
  std::optional<std::string> preview_text;
  bool is_llm_refined = false;
  bool is_final = false;
  bool was_corrected = false;
  std::optional<std::string> original_text;
  float confidence = 0.0f;
  std::uint64_t timestamp_ms = 0;

  // All fifteen keys in wire order; absent optionals and a confidence that is
  // not finite as null.
  nlohmann::ordered_json to_json() const;
};

}  // namespace qv::session
