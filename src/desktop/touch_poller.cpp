#include "desktop/touch_poller.hpp"

#include "core/log/log.hpp"
#include "desktop/trigger_thresholds.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::trigger_monitor";

}  // namespace

std::uint64_t TouchPoller::tick(config::TouchpadTrigger setting, std::uint64_t now_ms) {
  finish_cooldown();
  follow_setting(setting);
  if (target_ == 0) return kPollDisabledMs;
  if (gesture_.held.load()) {
    if (on_held(now_ms)) return next_sleep();
  } else if (!pressed_) {
    if (gesture_.swipe_detected.exchange(false)) return on_orphan_swipe();
    return next_sleep();
  }
  return on_lifted();
}

void TouchPoller::finish_cooldown() {
  if (cooldown_ == Cooldown::None) return;
  gesture_.swipe_detected.store(false);
  gesture_.clear_stats();
  gesture_.hold_frames.store(0);
  gesture_.held.store(false);
  if (cooldown_ == Cooldown::Orphan) {
    QV_INFO(kTarget, "Orphaned swipe-down cooldown complete — touchpad trigger re-enabled");
  } else {
    QV_INFO(kTarget, "Swipe-down cooldown complete — touchpad trigger re-enabled");
  }
  cooldown_ = Cooldown::None;
}

// A pressed hold whose trigger was switched off or changed would otherwise
// never see its release: end it through the trigger machine.
void TouchPoller::follow_setting(config::TouchpadTrigger setting) {
  if (setting != last_ && pressed_) {
    QV_INFO(kTarget, "Touchpad trigger changed in the settings while {} was held — ending the hold", source_);
    sink_.trigger_disabled(source_);
    pressed_ = false;
    gesture_.held.store(false);
    gesture_.hold_frames.store(0);
    gesture_.reset_gesture_state();
  }
  last_ = setting;
  target_ = touchpad_target_contacts(setting);
  gesture_.target_contacts.store(target_);
  if (target_ == 0) {
    gesture_.reset_gesture_state();
    pressed_ = false;
    gesture_.held.store(false);
    return;
  }
  source_ = std::string(touchpad_source(setting));
}

bool TouchPoller::on_held(std::uint64_t now_ms) {
  if (!pressed_) {
    QV_INFO(kTarget, "Touchpad {} press detected (target_contacts={})", source_, target_);
    sink_.press(source_);
    pressed_ = true;
    return true;
  }
  const std::uint64_t last = worker_.last_callback_ms.load();
  if (last == 0 || now_ms < last + kCallbackSilenceReleaseMs) return true;
  QV_INFO(kTarget, "Touchpad release detected via callback timeout ({}ms since last callback)", now_ms - last);
  gesture_.held.store(false);
  if (!gesture_.swipe_detected.load()) gesture_.reset_gesture_state();
  return false;
}

// A hold and its swipe-down both fell between two polls: one cancel, no press.
std::uint64_t TouchPoller::on_orphan_swipe() {
  QV_INFO(kTarget, "Touchpad {} orphaned swipe-down consumed (press+swipe completed between polls)", source_);
  gesture_.clear_stats();
  gesture_.hold_frames.store(0);
  sink_.cancel(source_);
  cooldown_ = Cooldown::Orphan;
  return kSwipeCooldownMs;
}

std::uint64_t TouchPoller::on_lifted() {
  const bool swiped = gesture_.swipe_detected.exchange(false);
  gesture_.clear_stats();
  pressed_ = false;
  if (!swiped) {
    QV_INFO(kTarget, "Touchpad {} release detected (target_contacts={})", source_, target_);
    sink_.release(source_);
    return next_sleep();
  }
  QV_INFO(kTarget, "Touchpad {} swipe-down cancel detected (target_contacts={})", source_, target_);
  sink_.cancel(source_);
  gesture_.held.store(false);
  gesture_.hold_frames.store(0);
  cooldown_ = Cooldown::Swipe;
  return kSwipeCooldownMs;
}

std::uint64_t TouchPoller::next_sleep() const {
  return gesture_.held.load() || pressed_ ? kPollActiveMs : kPollIdleMs;
}

}  // namespace qv::desktop
