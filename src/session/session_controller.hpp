// The one owner of the recording session: which session is live, its
// recording state, the trigger state of a trigger-started session, and the
// live recognition round. Every writer of recording_state and trigger_state
// goes through here, so a check and the write that depends on it are one
// step; an action made for an earlier session (a late timer, a second stop, a
// result of a discarded round) finds its id stale and does nothing.
//
// The controller mirrors what it decides into AppState (recording_state,
// trigger_state, session_id, recording_started_at) so that readers of the
// state keep working unchanged; nobody else writes those members.
//
// Thread-safety: every member may be called from any thread. Calls are
// serialised by one mutex held only for the decision and the AppState
// writes; AppState's own locks are taken inside it, never the other way
// round. It runs nothing of its own and never waits.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "session/session_transitions.hpp"
#include "state/app_state.hpp"

namespace qv::session {

struct StartClaim {
  StartVerdict verdict;
  SessionId session = 0;                     // the live session (BeginNew, PromotePending, AlreadyRecording)
  state::RecordingState seen = state::RecordingState::Idle;  // state found (for "currently {}")
  bool began() const { return verdict == StartVerdict::BeginNew || verdict == StartVerdict::PromotePending; }
};

struct StopClaim {
  StopVerdict verdict;
  SessionId session = 0;  // the session now Processing (Proceed) or found live (Duplicate)
  state::RecordingState seen = state::RecordingState::Idle;
  bool proceed() const { return verdict == StopVerdict::Proceed; }
};

class SessionController {
 public:
  // `app` must outlive the controller.
  explicit SessionController(state::AppState& app);
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  // Trigger press: from nothing live (and trigger Idle) a new session enters
  // Pending, trigger Pending, press instant now. None when something is live.
  std::optional<SessionId> claim_pending();

  // Start of a recording. `expected` is the Pending session a trigger made,
  // or none for sources that start from nothing. On BeginNew/PromotePending
  // the session is Recording and recording_started_at is now; a promoted
  // trigger session also has trigger Recording.
  StartClaim claim_start(std::optional<SessionId> expected = std::nullopt);

  // Lock threshold reached: Recording → Locked for both states, only while
  // `session` is live, Recording, and trigger-driven.
  bool enter_locked(SessionId session);

  // Begin of a stop: the session moves to Processing, trigger Idle, press
  // instant cleared. `expected` as for decide_stop.
  StopClaim begin_stop(std::optional<SessionId> expected = std::nullopt);

  // Processing → Injecting for `session`; false when it is not live.
  bool mark_injecting(SessionId session);

  // Ends `session` whatever its state: recording and trigger state Idle,
  // press instant, previous_pid, recording_started_at and the live round
  // cleared, transcript buffers emptied. False (and nothing touched) when
  // `session` is not the live one, so a late end never ends a newer session.
  bool end_session(SessionId session, EndReason reason);

  // Ends whatever is live (the UI's reset, a service that is busy without a
  // known session). False when nothing was live.
  bool end_live_session(EndReason reason);

  // Ends `session` only while it is still Recording or Locked: a stop that
  // has begun keeps its session. False when it did not end.
  bool end_recording(SessionId session, EndReason reason);

  // The service gave up on the round of `session` while its stop waits for
  // text (Processing): the stop takes the text it holds. False when
  // `session` is not live and Processing.
  bool give_up_round(SessionId session);
  bool round_given_up(SessionId session) const;

  // The recognition round of the live session (the id sent in START_MIC).
  bool arm_round(SessionId session, std::string round_id);
  // True when a result carrying `result_round` may count (see round_counts).
  bool accepts_round(const std::optional<std::string>& result_round) const;

  // The live session when `round` is its armed round (a service message that
  // names only the round, such as a busy notice); none otherwise.
  std::optional<SessionId> session_of_round(std::string_view round) const;

  bool is_live(SessionId session) const;
  // Live and still Recording or Locked: what a start re-checks after each
  // wait (a stop or discard that came meanwhile has moved it on).
  bool is_recording(SessionId session) const;
  bool is_live(SessionId session, std::string_view round) const;
  std::optional<SessionId> live_session() const;
  state::RecordingState recording_state() const;
  std::optional<std::string> live_round() const;
  // Whether the live session was begun by a trigger press.
  bool live_is_trigger() const;
  // The live session when a trigger press began it, read in one step.
  std::optional<SessionId> live_trigger_session() const;

  // Trigger-only steps that do not end a session. Each acts only when
  // `session` is live and the trigger state is `from`.
  bool trigger_transition(SessionId session, state::TriggerState from, state::TriggerState to);
  // Release in Locked mode: the finger is up, recording goes on.
  bool clear_press(SessionId session);

 private:
  LiveView view_locked() const;
  void end_locked(EndReason reason);

  state::AppState& app_;
  mutable std::mutex mutex_;
  std::optional<SessionId> live_;
  bool trigger_driven_ = false;
  std::optional<std::string> round_;
  bool round_given_up_ = false;
};

}  // namespace qv::session
