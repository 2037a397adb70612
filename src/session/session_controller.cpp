#include "session/session_controller.hpp"

#include "core/log/log.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";

using state::RecordingState;
using state::TriggerState;

}  // namespace

SessionController::SessionController(state::AppState& app) : app_(app) {}

LiveView SessionController::view_locked() const {
  return LiveView{live_, live_ ? app_.get_recording_state() : RecordingState::Idle};
}

std::optional<SessionId> SessionController::claim_pending() {
  std::lock_guard lock(mutex_);
  if (live_ || app_.get_trigger_state() != TriggerState::Idle) return std::nullopt;
  const SessionId id = app_.begin_session();
  live_ = id;
  trigger_driven_ = true;
  round_.reset();
  round_given_up_ = false;
  app_.set_trigger_state(TriggerState::Pending);
  app_.set_trigger_press_time(app_.clock().now_steady());
  app_.set_recording_state(RecordingState::Pending);
  return id;
}

StartClaim SessionController::claim_start(std::optional<SessionId> expected) {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  StartClaim claim{decide_start(v, expected), v.live.value_or(0), v.recording};
  switch (claim.verdict) {
    case StartVerdict::BeginNew:
      claim.session = app_.begin_session();
      live_ = claim.session;
      trigger_driven_ = false;
      round_.reset();
      round_given_up_ = false;
      break;
    case StartVerdict::PromotePending:
      if (trigger_driven_) app_.set_trigger_state(TriggerState::Recording);
      break;
    default:
      return claim;
  }
  app_.set_recording_state(RecordingState::Recording);
  app_.set_recording_started_at(app_.clock().now_steady());
  return claim;
}

bool SessionController::enter_locked(SessionId session) {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  if (!acts_on_live(v, session) || !trigger_driven_ || v.recording != RecordingState::Recording ||
      app_.get_trigger_state() != TriggerState::Recording) {
    return false;
  }
  app_.set_trigger_state(TriggerState::Locked);
  app_.set_recording_state(RecordingState::Locked);
  return true;
}

StopClaim SessionController::begin_stop(std::optional<SessionId> expected) {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  StopClaim claim{decide_stop(v, expected), v.live.value_or(0), v.recording};
  if (!claim.proceed()) return claim;
  app_.set_trigger_state(TriggerState::Idle);
  app_.set_trigger_press_time(std::nullopt);
  app_.set_recording_state(RecordingState::Processing);
  return claim;
}

bool SessionController::mark_injecting(SessionId session) {
  std::lock_guard lock(mutex_);
  if (!acts_on_live(view_locked(), session)) return false;
  app_.set_recording_state(RecordingState::Injecting);
  return true;
}

void SessionController::end_locked(EndReason reason) {
  QV_DEBUG(kTarget, "Session {} ended ({})", *live_, to_string(reason));
  live_.reset();
  trigger_driven_ = false;
  round_.reset();
  round_given_up_ = false;
  app_.set_trigger_state(TriggerState::Idle);
  app_.set_trigger_press_time(std::nullopt);
  app_.set_recording_state(RecordingState::Idle);
  app_.set_recording_started_at(std::nullopt);
  app_.previous_pid.set(std::nullopt);
  app_.reset_transcription_state(std::string());
}

bool SessionController::end_session(SessionId session, EndReason reason) {
  std::lock_guard lock(mutex_);
  if (!acts_on_live(view_locked(), session)) {
    QV_DEBUG(kTarget, "Ignoring end of session {} ({}): not the live session", session, to_string(reason));
    return false;
  }
  end_locked(reason);
  return true;
}

bool SessionController::end_live_session(EndReason reason) {
  std::lock_guard lock(mutex_);
  if (!live_) return false;
  end_locked(reason);
  return true;
}

bool SessionController::end_recording(SessionId session, EndReason reason) {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  if (!acts_on_live(v, session) || (v.recording != RecordingState::Recording && v.recording != RecordingState::Locked))
    return false;
  end_locked(reason);
  return true;
}

bool SessionController::give_up_round(SessionId session) {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  if (!acts_on_live(v, session) || v.recording != RecordingState::Processing) return false;
  round_given_up_ = true;
  return true;
}

bool SessionController::round_given_up(SessionId session) const {
  std::lock_guard lock(mutex_);
  return acts_on_live(view_locked(), session) && round_given_up_;
}

bool SessionController::arm_round(SessionId session, std::string round_id) {
  std::lock_guard lock(mutex_);
  if (!acts_on_live(view_locked(), session)) return false;
  round_ = std::move(round_id);
  round_given_up_ = false;
  return true;
}

bool SessionController::accepts_round(const std::optional<std::string>& result_round) const {
  std::lock_guard lock(mutex_);
  const auto live = round_ ? std::optional<std::string_view>(*round_) : std::nullopt;
  const auto got = result_round ? std::optional<std::string_view>(*result_round) : std::nullopt;
  return round_counts(live, got);
}

bool SessionController::is_live(SessionId session) const {
  std::lock_guard lock(mutex_);
  return acts_on_live(view_locked(), session);
}

bool SessionController::is_recording(SessionId session) const {
  std::lock_guard lock(mutex_);
  const LiveView v = view_locked();
  return acts_on_live(v, session) && (v.recording == RecordingState::Recording || v.recording == RecordingState::Locked);
}

bool SessionController::is_live(SessionId session, std::string_view round) const {
  std::lock_guard lock(mutex_);
  return acts_on_live(view_locked(), session) && round_ && *round_ == round;
}

std::optional<SessionId> SessionController::session_of_round(std::string_view round) const {
  std::lock_guard lock(mutex_);
  if (live_ && round_ && *round_ == round) return live_;
  return std::nullopt;
}

std::optional<SessionId> SessionController::live_session() const {
  std::lock_guard lock(mutex_);
  return live_;
}

state::RecordingState SessionController::recording_state() const {
  std::lock_guard lock(mutex_);
  return view_locked().recording;
}

std::optional<std::string> SessionController::live_round() const {
  std::lock_guard lock(mutex_);
  return round_;
}

bool SessionController::live_is_trigger() const {
  std::lock_guard lock(mutex_);
  return live_ && trigger_driven_;
}

std::optional<SessionId> SessionController::live_trigger_session() const {
  std::lock_guard lock(mutex_);
  return trigger_driven_ ? live_ : std::nullopt;
}

bool SessionController::trigger_transition(SessionId session, TriggerState from, TriggerState to) {
  std::lock_guard lock(mutex_);
  if (!acts_on_live(view_locked(), session) || !trigger_driven_ || app_.get_trigger_state() != from) return false;
  app_.set_trigger_state(to);
  return true;
}

bool SessionController::clear_press(SessionId session) {
  std::lock_guard lock(mutex_);
  if (!acts_on_live(view_locked(), session)) return false;
  app_.set_trigger_press_time(std::nullopt);
  return true;
}

}  // namespace qv::session
