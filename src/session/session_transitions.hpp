// The pure decisions behind every session transition: given what the caller
// believes (the session it acts for, if any) and the live state, what may
// happen. No locks, no clock; SessionController applies them atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "state/states.hpp"

namespace qv::session {

// 0 is never issued; ids grow by one per session for the whole process.
using SessionId = std::uint64_t;

// Why a session ended; appears in log lines.
enum class EndReason { Stopped, Discarded, Cancelled, Aborted, StartFailed, ServiceBusy, Reset };
std::string_view to_string(EndReason r);

// The live session as the controller sees it: none, or one id with its
// recording state (never Idle while live).
struct LiveView {
  std::optional<SessionId> live;
  state::RecordingState recording = state::RecordingState::Idle;
};

enum class StartVerdict {
  BeginNew,          // no session: a new one begins in Recording
  PromotePending,    // the Pending session moves to Recording
  AlreadyRecording,  // Recording or Locked: nothing changes (the caller re-announces)
  Busy,              // Processing or Injecting: refused
  Stale,             // the caller's session is not the live one
};

// `expected`: the session the caller created earlier (a trigger's Pending
// session), or none for callers that start from nothing (shortcut, UI).
StartVerdict decide_start(const LiveView& v, std::optional<SessionId> expected);

enum class StopVerdict {
  Proceed,    // Recording or Locked (or Pending): the session moves to Processing
  NoSession,  // nothing live: the stop types nothing
  Duplicate,  // already Processing or Injecting: a second stop
  Stale,      // the caller's session is not the live one
};

// `expected`: the session the caller acts for (trigger release, timer), or
// none for "whatever is live" (shortcut, UI stop button).
StopVerdict decide_stop(const LiveView& v, std::optional<SessionId> expected);

// True when an action made for `session` may touch the live state.
constexpr bool acts_on_live(const LiveView& v, SessionId session) {
  return session != 0 && v.live && *v.live == session;
}

// True when a result tagged with `result_round` may count for the live round
// `live_round`: untagged results pass (the transcript rules still apply), a
// tagged one only when it names the live round.
bool round_counts(std::optional<std::string_view> live_round, std::optional<std::string_view> result_round);

}  // namespace qv::session
