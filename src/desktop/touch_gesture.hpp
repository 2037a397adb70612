// The touchpad hold trigger's recogniser: contact frames in, a still N-finger
// hold (`held`) or a swipe-down while held (`swipe_detected`) out. The poll
// task (touch_poller.hpp) turns those flags into trigger calls.
//
// Threading: on_frame runs on the touch source's thread; the poll task reads
// and clears the flags from another. The swipe statistics sit behind one
// mutex held only while they are updated; flags and counters are atomics, so
// neither side waits on the other for long.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "config/settings.hpp"
#include "platform/input_monitor.hpp"

namespace qv::desktop {

// The contact count a setting asks for (2, 3, 4); 0 for "disabled".
int touchpad_target_contacts(config::TouchpadTrigger trigger);
// The trigger source name of a setting ("touchpad_three_finger_press", ...);
// empty for "disabled".
std::string_view touchpad_source(config::TouchpadTrigger trigger);

// Shared by the frame callback, the supervisor, the wake notice and the poll
// task. Milliseconds since the Unix epoch; 0 means never.
struct TouchWorkerState {
  std::atomic<std::uint64_t> last_callback_ms{0};
  std::atomic<std::uint64_t> wake_signal_ms{0};
  std::atomic<bool> running{false};
};

class TouchGesture {
 public:
  explicit TouchGesture(TouchWorkerState& worker) : worker_(worker) {}

  // One contact frame at `now_ms`.
  void on_frame(std::span<const platform::TouchContact> contacts, std::uint64_t now_ms);

  // Clears the swipe statistics, then the swipe flag; `held`, `hold_frames`
  // and the target stay.
  void reset_gesture_state();
  // Clears the swipe statistics only.
  void clear_stats();

  std::atomic<int> target_contacts{0};
  std::atomic<std::uint64_t> hold_frames{0};
  std::atomic<bool> first_frame_logged{false};
  std::atomic<bool> held{false};
  std::atomic<bool> swipe_detected{false};

  struct Stats {
    std::uint32_t matched_frames = 0;
    float baseline_y = 0;
    float centroid_dy = 0;
    std::uint32_t down_frames = 0;
  };
  Stats stats() const;

 private:
  void track_swipe(std::span<const platform::TouchContact> contacts);
  void check_swipe();
  void count_hold(std::span<const platform::TouchContact> contacts);

  TouchWorkerState& worker_;
  mutable std::mutex mutex_;
  Stats stats_;
};

}  // namespace qv::desktop
