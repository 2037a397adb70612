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

// Ends `session` while it still records; whoever ends it releases it. A stop
// that began meanwhile keeps the session and its text.
void end_on_busy(RecordingDeps& d, SessionId session) {
  if (!d.controller.end_recording(session, EndReason::ServiceBusy)) return;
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
  // Nothing live: whatever round it names, the notice can only inform.
  if (live_state == RecordingState::Idle) return BusyVerdict::NotifyOnly;
  const bool recording = live_state == RecordingState::Recording || live_state == RecordingState::Locked;
  if (!notice_round || notice_round->empty()) return recording ? BusyVerdict::EndLive : BusyVerdict::NotifyOnly;
  if (!live_round || *live_round != *notice_round) return BusyVerdict::Stale;
  if (recording) return BusyVerdict::EndLive;
  return live_state == RecordingState::Processing ? BusyVerdict::TakeText : BusyVerdict::NotifyOnly;
}

void handle_service_busy(RecordingDeps& d, const protocol::TranscriptionResult& notice) {
  const auto round = d.controller.live_round();
  const auto verdict = decide_busy(view(notice.round_id), view(round), d.controller.recording_state());
  const std::string text = notice.text;
  if (verdict == BusyVerdict::Stale) {
    QV_INFO(kTarget, "Ignoring service busy for round {}: not the live round ({})",
            *notice.round_id, round ? *round : "None");
    return;
  }
  QV_WARN(kTarget, "Service busy received: {}", text);
  d.events.emit("service_busy", nlohmann::ordered_json{{"message", notice.text}});
  if (verdict == BusyVerdict::NotifyOnly) return;
  // The round names its session: a session begun since the check is never
  // touched here. Without a round the notice is for whatever records now.
  const auto session =
      notice.round_id && !notice.round_id->empty() ? d.controller.session_of_round(*notice.round_id)
                                                   : d.controller.live_session();
  if (!session) return;
  if (verdict == BusyVerdict::EndLive) {
    end_on_busy(d, *session);
  } else if (d.controller.give_up_round(*session)) {
    QV_INFO(kTarget, "Service busy while the stop waits for text; it takes the text received so far");
  }
}

}  // namespace qv::session
