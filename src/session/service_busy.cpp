#include "session/service_busy.hpp"

#include "core/log/log.hpp"
#include "protocol/log_preview.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
using state::RecordingState;

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Ends `session` when it is still the live one; whoever ends it releases it.
void end_on_busy(RecordingDeps& d, SessionId session) {
  if (!d.controller.end_session(session, EndReason::ServiceBusy)) return;
  QV_INFO(kTarget, "Stopping recording due to service busy");
  if (auto client = d.app.streaming_client.get()) d.streaming.stop_audio_sending(*client);
  d.app.audio_capture.set(nullptr);
  d.app.audio_processor.set(nullptr);
  d.app.whisper_processor.set(nullptr);
  d.app.set_pending_post_action(std::nullopt);
  d.app_nap.enable_app_nap();
  d.overlay.hide();
  d.events.emit("recording_stopped", "");
}

}  // namespace

BusyVerdict decide_busy(std::optional<std::string_view> notice_round, std::optional<std::string_view> live_round,
                        RecordingState live_state) {
  if (!notice_round || notice_round->empty()) return BusyVerdict::NotifyOnly;
  if (!live_round || *live_round != *notice_round) return BusyVerdict::Stale;
  switch (live_state) {
    case RecordingState::Recording:
    case RecordingState::Locked:
    case RecordingState::Processing: return BusyVerdict::EndLive;
    default: return BusyVerdict::NotifyOnly;
  }
}

void handle_service_busy(RecordingDeps& d, const protocol::TranscriptionResult& notice) {
  const auto round = d.controller.live_round();
  const auto verdict = decide_busy(view(notice.round_id), view(round), d.controller.recording_state());
  const std::string text = protocol::escape_for_log(notice.text);
  if (verdict == BusyVerdict::Stale) {
    QV_INFO(kTarget, "Ignoring service busy for round {}: not the live round ({})",
            protocol::escape_for_log(*notice.round_id), round ? protocol::escape_for_log(*round) : "None");
    return;
  }
  QV_WARN(kTarget, "Service busy received: {}", text);
  d.events.emit("service_busy", nlohmann::ordered_json{{"message", notice.text}});
  if (verdict != BusyVerdict::EndLive) return;
  // The round names its session: a session begun since the check never ends here.
  if (const auto named = d.controller.session_of_round(*notice.round_id)) end_on_busy(d, *named);
}

}  // namespace qv::session
