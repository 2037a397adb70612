// The typing monitor: notices a long stretch of hand typing in one place and
// suggests voice input (`show_voice_tip`, or `show_login_tip` when signed
// out). It only counts key-downs; which key went down is never seen, stored
// or logged, and keys that programs synthesise (this one's typing included)
// never reach it.
//
// Threading: on_key_down runs on the input monitor's thread and only touches
// the atomics of TypingStats; tick runs on one task at a time and may block
// in the desktop queries (run it off the io thread).
// Lifetime: state, events and queries outlive the monitor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "events/event_sink.hpp"
#include "platform/geometry.hpp"
#include "state/app_state.hpp"

namespace qv::desktop {

inline constexpr std::uint64_t kTypingGapMs = 1500;      // a longer pause ends the stretch
inline constexpr std::uint64_t kTypingCheckMs = 500;     // how often the task looks
inline constexpr double kCaretJumpPoints = 240;          // a caret moved further is another place
inline constexpr std::uint64_t kTipMinKeys = 45;
inline constexpr std::uint64_t kTipMinStretchMs = 15000;
inline constexpr std::uint64_t kTipIntervalMs = 120000;  // at most one tip decision per 2 minutes

// Milliseconds since the Unix epoch, or a count; 0 means not set.
struct TypingStats {
  std::atomic<std::uint64_t> session_start_ms{0};
  std::atomic<std::uint64_t> last_key_ms{0};
  std::atomic<std::uint64_t> key_count{0};
  std::atomic<std::uint64_t> last_tip_ms{0};
};

// One key went down at `now_ms`.
void on_key_down(TypingStats& stats, std::uint64_t now_ms);

struct TypingQueries {
  std::function<std::optional<std::int32_t>()> frontmost_pid;
  std::function<std::optional<platform::Point>()> caret_position;
};

class TypingMonitor {
 public:
  TypingMonitor(TypingStats& stats, state::AppState& app, events::EventSink& events, TypingQueries queries)
      : stats_(stats), app_(app), events_(events), queries_(std::move(queries)) {}

  // One check at `now_ms` (every kTypingCheckMs).
  void tick(std::uint64_t now_ms);

 private:
  void clear_stretch();
  void forget_place();
  // False when the stretch was ended by a change of place.
  bool same_place();
  void decide_tip(std::uint64_t now_ms);

  TypingStats& stats_;
  state::AppState& app_;
  events::EventSink& events_;
  TypingQueries queries_;
  std::optional<std::int32_t> pid_;
  std::optional<platform::Point> caret_;
};

}  // namespace qv::desktop
