// The process-wide guards of the recording operations: one start at a time,
// one stop per session. Both are scope-bound, so every exit of a start or a
// stop (an exception or a destroyed coroutine too) releases them.
//
// Thread-safety: every member may be used from any thread.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "session/session_controller.hpp"

namespace qv::session {

// One per application.
struct RecordingGuards {
  std::atomic<bool> start_in_progress{false};
  // The session whose stop is running; 0 when none.
  std::atomic<SessionId> stop_in_progress{0};
  std::atomic<bool> overlay_panel_ready{false};
};

// The stop guard of one session. A stop whose session has ended elsewhere
// (busy notice, reset, abort) no longer keeps the next recording's stop out:
// its claim is taken over, and its release then leaves the newer claim alone.
class StopGuard {
 public:
  // A guard for `session` when no stop of a live session holds the flag.
  [[nodiscard]] static std::optional<StopGuard> try_claim(std::atomic<SessionId>& flag,
                                                          const SessionController& controller, SessionId session) {
    SessionId held = flag.load();
    for (;;) {
      if (held != 0 && controller.is_live(held)) return std::nullopt;
      if (flag.compare_exchange_weak(held, session)) return StopGuard(flag, session);
    }
  }

  StopGuard(StopGuard&& other) noexcept
      : flag_(std::exchange(other.flag_, nullptr)), session_(other.session_) {}
  StopGuard& operator=(StopGuard&&) = delete;
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;
  ~StopGuard() {
    if (!flag_) return;
    SessionId mine = session_;
    flag_->compare_exchange_strong(mine, 0);
  }

  // The session the stop went on with (the one that was live when claimed
  // may have given way to another before the stop claimed it).
  void rebind(SessionId session) {
    SessionId mine = session_;
    if (flag_->compare_exchange_strong(mine, session)) session_ = session;
  }

 private:
  StopGuard(std::atomic<SessionId>& flag, SessionId session) : flag_(&flag), session_(session) {}
  std::atomic<SessionId>* flag_;
  SessionId session_;
};

}  // namespace qv::session
