#include "session/session_transitions.hpp"

namespace qv::session {

using state::RecordingState;

std::string_view to_string(EndReason r) {
  switch (r) {
    case EndReason::Stopped: return "stopped";
    case EndReason::Discarded: return "discarded";
    case EndReason::Cancelled: return "cancelled";
    case EndReason::Aborted: return "aborted";
    case EndReason::StartFailed: return "start_failed";
    case EndReason::ServiceBusy: return "service_busy";
    case EndReason::Reset: return "reset";
  }
  return "stopped";
}

StartVerdict decide_start(const LiveView& v, std::optional<SessionId> expected) {
  if (!v.live) return expected ? StartVerdict::Stale : StartVerdict::BeginNew;
  if (expected && *expected != *v.live) return StartVerdict::Stale;
  switch (v.recording) {
    case RecordingState::Pending: return StartVerdict::PromotePending;
    case RecordingState::Recording:
    case RecordingState::Locked: return StartVerdict::AlreadyRecording;
    case RecordingState::Processing:
    case RecordingState::Injecting: return StartVerdict::Busy;
    case RecordingState::Idle: break;
  }
  // A live session is never Idle; treat it as nothing live.
  return expected ? StartVerdict::Stale : StartVerdict::BeginNew;
}

StopVerdict decide_stop(const LiveView& v, std::optional<SessionId> expected) {
  if (!v.live) return expected ? StopVerdict::Stale : StopVerdict::NoSession;
  if (expected && *expected != *v.live) return StopVerdict::Stale;
  switch (v.recording) {
    case RecordingState::Pending:
    case RecordingState::Recording:
    case RecordingState::Locked: return StopVerdict::Proceed;
    case RecordingState::Processing:
    case RecordingState::Injecting: return StopVerdict::Duplicate;
    case RecordingState::Idle: break;
  }
  return expected ? StopVerdict::Stale : StopVerdict::NoSession;
}

bool round_counts(std::optional<std::string_view> live_round, std::optional<std::string_view> result_round) {
  if (!result_round) return true;
  return live_round && *live_round == *result_round;
}

}  // namespace qv::session
