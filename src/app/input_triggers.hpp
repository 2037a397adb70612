// The input monitors of one process, assembled over the platform's listen-only
// monitors: the typing monitor, the mouse-button trigger and the touchpad
// trigger with its poll task, worker supervision and wake recovery. The setup
// step starts them; from then on they follow the settings on their own (a
// trigger switched on, off or changed takes effect within one poll, and the
// trigger power assertion follows).
//
// Threading: the start and stop members are called from one thread (the
// shell's). Periodic work runs as timer chains on the clock: the poll task
// through `post` (short, never blocks), the typing checks and the touchpad
// worker through `run_blocking` (desktop queries and device opening block).
// Each chain has a lock of its own, so the poll task never waits for a
// typing check or the worker. The platform monitors call in on their own
// threads.
// Lifetime: every dependency outlives the object; stop (or the destructor)
// stops the monitors, waits for a running cycle and leaves no timer that
// could act later.
// Failure: a monitor that cannot start is logged and its trigger stays off;
// the rest keep working.
#pragma once

#include <functional>
#include <memory>

#include "desktop/typing_monitor.hpp"
#include "events/event_sink.hpp"
#include "events/trigger_sink.hpp"
#include "platform/input_monitor.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"

namespace qv::app {

using Runner = std::function<void(std::function<void()>)>;

struct InputTriggersDeps {
  state::AppState& app;
  runtime::Clock& clock;
  events::EventSink& events;
  events::TriggerSink& sink;
  platform::InputPorts ports;
  desktop::TypingQueries queries;
  Runner post;          // short work off the clock's thread
  Runner run_blocking;  // work that may block
  std::function<void(bool enabled)> set_input_trigger_activity;
};

class InputTriggers {
 public:
  explicit InputTriggers(InputTriggersDeps deps);
  ~InputTriggers();
  InputTriggers(const InputTriggers&) = delete;
  InputTriggers& operator=(const InputTriggers&) = delete;

  void start_typing_monitor();
  void start_mouse_monitor();
  // With its wake observer, the poll task and the worker's supervision.
  void start_touchpad_monitor();
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::app
