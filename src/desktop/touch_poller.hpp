// The touchpad trigger's poll task: reads the recogniser's flags (see
// touch_gesture.hpp) and reports press, release and cancel to the trigger
// machine; after a swipe-down it keeps quiet for a 500 ms cool-down. A hold
// whose trigger is switched off or changed in the settings ends at once.
//
// Threading: tick is called by one task at a time (never concurrently).
// Lifetime: gesture, worker state and sink outlive the poller.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.hpp"
#include "desktop/touch_gesture.hpp"
#include "events/trigger_sink.hpp"

namespace qv::desktop {

class TouchPoller {
 public:
  TouchPoller(TouchGesture& gesture, TouchWorkerState& worker, events::TriggerSink& sink)
      : gesture_(gesture), worker_(worker), sink_(sink) {}

  // One cycle with the setting as read now; answers how many milliseconds to
  // wait before the next cycle.
  std::uint64_t tick(config::TouchpadTrigger setting, std::uint64_t now_ms);

  bool pressed() const { return pressed_; }

 private:
  enum class Cooldown { None, Orphan, Swipe };

  void finish_cooldown();
  void follow_setting(config::TouchpadTrigger setting);
  // Held: answers true when the cycle ends here (pressed now, or still held).
  bool on_held(std::uint64_t now_ms);
  std::uint64_t on_orphan_swipe();
  std::uint64_t on_lifted();
  std::uint64_t next_sleep() const;

  TouchGesture& gesture_;
  TouchWorkerState& worker_;
  events::TriggerSink& sink_;
  bool pressed_ = false;
  std::string source_;
  int target_ = 0;
  config::TouchpadTrigger last_ = config::TouchpadTrigger::Disabled;
  Cooldown cooldown_ = Cooldown::None;
};

}  // namespace qv::desktop
