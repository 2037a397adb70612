// Where the hold triggers (mouse button, touchpad press) report their
// gestures: the trigger machine implements it, the input monitors call it.
//
// Source names: "mouse" for the mouse button; "touchpad_two_finger_press",
// "touchpad_three_finger_press" and "touchpad_four_finger_press" for the
// touchpad; any other name is accepted and logged as a generic trigger.
//
// Threading: every member may be called from any thread (a monitor's own
// thread, the runtime, the shell); each only queues the gesture and returns
// at once, never waits and never calls back into the caller. Gestures of one
// caller are handled in the order it made them.
//
// Lifetime: the implementation outlives every monitor that holds it (the
// monitors' owner stops them first). Calls after shutdown began are dropped.
//
// Failure: none reported; a gesture that does not fit the current state
// (a release with nothing held, a press while a recording is being
// processed) is logged and ignored.
#pragma once

#include <string_view>

namespace qv::events {

class TriggerSink {
 public:
  virtual ~TriggerSink() = default;

  // The trigger went down (button pressed, fingers at rest on the pad).
  virtual void press(std::string_view source) = 0;
  // The trigger went up.
  virtual void release(std::string_view source) = 0;
  // The cancel gesture while held (scroll down, swipe down): a recording
  // made by the hold is thrown away, a pending one never starts.
  virtual void cancel(std::string_view source) = 0;
  // The trigger `source` was switched off or changed in the settings. If a
  // hold it pressed is still down, that hold ends as if cancelled; otherwise
  // nothing happens. Called by the monitors' owner, not by a monitor.
  virtual void trigger_disabled(std::string_view source) = 0;
};

}  // namespace qv::events
