// Supervision of the running touchpad worker: re-opens the touchpads at once
// after a wake, and with a growing back-off (2, 4, 8, 16, then every 30 s)
// when no contact frame has come for 30 s or since a wake; gives up after
// 5 minutes until the next liveness time-out. A source that reports vanished
// touchpads itself has no liveness time-out: an idle pad sends no frames.
//
// Threading: tick is called by one task at a time. Lifetime: the worker state
// outlives the supervisor.
#pragma once

#include <cstdint>
#include <functional>

#include "desktop/touch_gesture.hpp"
#include "desktop/trigger_thresholds.hpp"

namespace qv::desktop {

class TouchSupervisor {
 public:
  explicit TouchSupervisor(TouchWorkerState& worker) : worker_(worker) {}

  // One cycle at `now_ms`. `reregister` re-opens the touchpads and answers
  // how many are open. Answers how many milliseconds to wait before the next.
  std::uint64_t tick(std::uint64_t now_ms, const std::function<int()>& reregister);

  // A freshly started worker: no recovery, and wakes before now are old news.
  // `liveness_by_frames`: 30 s without a frame count as a stuck source.
  void reset(bool liveness_by_frames = true);

  bool recovering() const { return recovering_; }
  std::uint64_t backoff_ms() const { return backoff_ms_; }

 private:
  void reregister_now(std::uint64_t now_ms, std::uint64_t slept_ms, const std::function<int()>& reregister);

  TouchWorkerState& worker_;
  bool liveness_by_frames_ = true;
  bool recovering_ = false;
  std::uint64_t backoff_ms_ = kBackoffStartMs;
  std::uint64_t recovery_start_ms_ = 0;
  std::uint64_t wake_seen_ms_ = 0;
};

}  // namespace qv::desktop
