#include "state/app_state.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "state/text_join.hpp"

namespace qv::state {
namespace {

constexpr const char* kTarget = "murmelin_lib::state";

// FLUSHED and FINAL (with or without the EVENT_TYPE_ prefix, any case, blanks
// around) are final, PARTIAL is partial; anything else follows the flag.
bool result_is_final(const std::optional<std::string>& asr_event_type, bool is_final) {
  if (asr_event_type) {
    std::string t(trim_white_space(*asr_event_type));
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::toupper(c) : c); });
    if (t == "EVENT_TYPE_FLUSHED" || t == "FLUSHED" || t == "EVENT_TYPE_FINAL" || t == "FINAL") return true;
    if (t == "EVENT_TYPE_PARTIAL" || t == "PARTIAL") return false;
  }
  return is_final;
}

// A 32-bit level as the shortest decimal that reads back as the same float
// (0.1f is sent as 0.1, not 0.10000000149011612).
double json_level(float v) { return std::stod(fmt::format("{}", v)); }

bool is_active(RecordingState s) {
  return s == RecordingState::Recording || s == RecordingState::Locked || s == RecordingState::Processing;
}

}  // namespace

AppState::AppState(runtime::Clock& clock) : clock_(clock) {}

void AppState::set_auth_token(std::optional<std::string> t) {
  auth_token.set(std::move(t));
  if (auto listener = auth_token_listener.get()) listener();
}

bool AppState::is_recording_active() const { return is_active(recording_state.get()); }

void AppState::reset_transcription_state(std::string text) {
  transcription_text.set(std::move(text));
  asr_committed_text.set({});
  asr_preview_text.set({});
  is_final.set(false);
  was_corrected.set(false);
  llm_refined.set(false);
}

bool AppState::apply_transcription_update(std::string text, bool result_final_flag, bool result_was_corrected,
                                          bool is_llm_refined, const std::optional<std::string>& asr_event_type,
                                          const std::optional<std::string>& delta_text,
                                          const std::optional<std::string>& unstable_text, bool delta_is_rewrite) {
  const RecordingState state = recording_state.get();

  if (is_llm_refined) {
    bool final_flag;
    if (state == RecordingState::Recording || state == RecordingState::Locked) {
      final_flag = result_final_flag;
    } else if (state == RecordingState::Processing) {
      if (!result_final_flag) QV_INFO(kTarget, "Promoting PAUSE LLM_REFINED to final (recording state=Processing)");
      final_flag = true;
    } else {
      return false;
    }
    transcription_text.set(text);
    asr_committed_text.set(std::move(text));
    asr_preview_text.set({});
    is_final.set(final_flag);
    was_corrected.set(result_was_corrected);
    llm_refined.set(final_flag);
    return true;
  }

  if (!is_active(state)) return false;
  const bool final_result = result_is_final(asr_event_type, result_final_flag);
  if (!final_result && is_final.get()) return false;

  // The delta and the unstable text go to join_text_parts untrimmed, so that a
  // word boundary the service sent as a leading blank survives the join.
  const std::string_view raw_delta = delta_text ? std::string_view(*delta_text) : std::string_view();
  const std::string_view raw_unstable = unstable_text ? std::string_view(*unstable_text) : std::string_view();
  const std::string_view t = trim_white_space(text);
  const std::string_view d = trim_white_space(raw_delta);
  const std::string_view u = trim_white_space(raw_unstable);
  std::string committed = asr_committed_text.get();

  std::string new_transcription;
  std::string new_preview;
  if (!final_result) {
    if (!t.empty()) {
      committed = (delta_is_rewrite || d.empty()) ? std::string(t) : join_text_parts(committed, raw_delta);
    } else if (!d.empty()) {
      committed = delta_is_rewrite ? std::string(d) : join_text_parts(committed, raw_delta);
    } else if (u.empty() && !delta_is_rewrite) {
      return false;
    }
    new_transcription = join_text_parts(committed, raw_unstable);
    new_preview = std::string(u);
  } else {
    if (!t.empty()) committed = std::string(t);
    new_transcription = committed;
  }

  transcription_text.set(std::move(new_transcription));
  is_final.set(final_result);
  asr_committed_text.set(std::move(committed));
  asr_preview_text.set(std::move(new_preview));
  was_corrected.set(false);
  return true;
}

AppStateSnapshot AppState::snapshot() const {
  AppStateSnapshot s;
  // Fixed order (the header's lock order: the client slot first); every lock
  // is a read lock and all are held until the end.
  auto client = streaming_client.read();
  auto started = recording_started_at.read();
  auto lv = levels.read();
  auto rs = recording_state.read();
  auto text = transcription_text.read();
  auto fin = is_final.read();
  auto committed = asr_committed_text.read();
  auto preview = asr_preview_text.read();
  auto err = error.read();

  if (*started) {
    const auto elapsed = clock_.now_steady() - **started;
    s.recording_duration_ms = elapsed.count() > 0
                                  ? static_cast<std::uint64_t>(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())
                                  : 0;
  }
  s.audio_level = lv->level;
  s.peak_level = lv->peak;
  s.recording_state = *rs;
  s.connection_state = client.connection_state();
  s.transcription_text = *text;
  s.is_final = *fin;
  s.asr_committed_text = *committed;
  s.asr_preview_text = *preview;
  s.error = *err;
  return s;
}

nlohmann::ordered_json AppStateSnapshot::to_json() const {
  nlohmann::ordered_json j;
  j["recording_state"] = std::string(to_string(recording_state));
  j["connection_state"] = std::string(to_string(connection_state));
  j["transcription_text"] = transcription_text;
  j["is_final"] = is_final;
  j["asr_committed_text"] = asr_committed_text;
  j["asr_preview_text"] = asr_preview_text;
  j["audio_level"] = json_level(audio_level);
  j["peak_level"] = json_level(peak_level);
  j["recording_duration_ms"] = recording_duration_ms;
  j["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  return j;
}

std::uint64_t now_ms(const runtime::Clock& clock) { return runtime::unix_millis(clock); }

}  // namespace qv::state
