#include "desktop/touch_gesture.hpp"

#include <cmath>
#include <limits>

#include "core/log/log.hpp"
#include "desktop/trigger_thresholds.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::trigger_monitor";

std::uint32_t saturating_inc(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

}  // namespace

int touchpad_target_contacts(config::TouchpadTrigger trigger) {
  switch (trigger) {
    case config::TouchpadTrigger::TwoFingerPress: return 2;
    case config::TouchpadTrigger::ThreeFingerPress: return 3;
    case config::TouchpadTrigger::FourFingerPress: return 4;
    case config::TouchpadTrigger::Disabled: break;
  }
  return 0;
}

std::string_view touchpad_source(config::TouchpadTrigger trigger) {
  switch (trigger) {
    case config::TouchpadTrigger::TwoFingerPress: return "touchpad_two_finger_press";
    case config::TouchpadTrigger::ThreeFingerPress: return "touchpad_three_finger_press";
    case config::TouchpadTrigger::FourFingerPress: return "touchpad_four_finger_press";
    case config::TouchpadTrigger::Disabled: break;
  }
  return {};
}

void TouchGesture::on_frame(std::span<const platform::TouchContact> contacts, std::uint64_t now_ms) {
  worker_.last_callback_ms.store(now_ms);
  const int target = target_contacts.load();
  if (target == 0) return;
  const bool held_on_entry = held.load();
  const int n = static_cast<int>(contacts.size());
  if (n == target) track_swipe(contacts);

  if (held_on_entry) {
    if (!swipe_detected.load()) check_swipe();
    if (n < target) {
      held.store(false);
      hold_frames.store(0);
      if (!swipe_detected.load()) reset_gesture_state();
    }
  } else if (n < target) {
    hold_frames.store(0);
    if (!swipe_detected.load()) reset_gesture_state();
  } else if (!swipe_detected.load()) {
    count_hold(contacts);
  }

  if (!first_frame_logged.exchange(true)) {
    QV_INFO(kTarget, "Touchpad trigger monitor: first contact frame received (contacts={})", n);
  }
}

void TouchGesture::track_swipe(std::span<const platform::TouchContact> contacts) {
  float sum_y = 0, sum_vy = 0;
  for (const auto& c : contacts) {
    sum_y += c.y;
    sum_vy += c.vy;
  }
  const float n = static_cast<float>(contacts.size());
  const float mean_y = sum_y / n;
  std::lock_guard lock(mutex_);
  if (stats_.matched_frames == 0) stats_.baseline_y = mean_y;
  stats_.matched_frames = saturating_inc(stats_.matched_frames);
  stats_.centroid_dy = mean_y - stats_.baseline_y;
  stats_.down_frames = sum_vy / n < kSwipeDownVelocity ? saturating_inc(stats_.down_frames) : 0;
}

void TouchGesture::check_swipe() {
  Stats s = stats();
  if (s.centroid_dy < kSwipeTraceDistance || s.down_frames != 0) {
    QV_DEBUG(kTarget, "Swipe tracking: centroid_dy={:.4}, swipe_down_frames={}", s.centroid_dy, s.down_frames);
  }
  if (s.centroid_dy < kSwipeDownDistance && s.down_frames >= kSwipeDownFrames) {
    QV_INFO(kTarget, "Swipe-down detected: centroid_dy={:.4}, frames={}", s.centroid_dy, s.down_frames);
    swipe_detected.store(true);
    held.store(false);
  }
}

// More fingers than the target count towards a hold as well.
void TouchGesture::count_hold(std::span<const platform::TouchContact> contacts) {
  float speed = 0;
  for (const auto& c : contacts) speed += std::sqrt(c.vx * c.vx + c.vy * c.vy);
  speed /= static_cast<float>(contacts.size());
  const std::uint64_t before = hold_frames.fetch_add(1);
  if (before >= kHoldFramesBefore && speed < kStillSpeed) {
    held.store(true);
    hold_frames.store(0);
  }
}

void TouchGesture::reset_gesture_state() {
  clear_stats();
  swipe_detected.store(false);
}

void TouchGesture::clear_stats() {
  std::lock_guard lock(mutex_);
  stats_ = Stats{};
}

TouchGesture::Stats TouchGesture::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace qv::desktop
