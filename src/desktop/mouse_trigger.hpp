// The mouse-button hold trigger: a press of the configured button reports a
// trigger press, its release a trigger release; scrolling down three lines
// while the button is held cancels the hold and its release is then not
// reported. A hold whose button stops being the trigger in the settings (or
// whose input connection is lost) ends at once, so no recording is left
// running without a button that could stop it.
//
// Threading: on_button, on_scroll and on_lost come from the input monitor's
// thread, on_setting from the poll task; one mutex serialises them, held only
// for the decision (the sink's calls return at once).
// Lifetime: the sink outlives the monitor.
#pragma once

#include <mutex>
#include <string_view>

#include "config/settings.hpp"
#include "events/trigger_sink.hpp"

namespace qv::desktop {

inline constexpr std::string_view kMouseSource = "mouse";

// The button number a setting watches (platform::kMiddleButton, ...), 0 for
// "disabled".
int mouse_trigger_button(config::MouseTrigger trigger);

class MouseTriggerMonitor {
 public:
  explicit MouseTriggerMonitor(events::TriggerSink& sink) : sink_(sink) {}

  // `configured` is the setting read for this event.
  void on_button(int button, bool down, config::MouseTrigger configured);
  void on_scroll(double lines);
  // The setting as it is now: a hold by a button that no longer triggers ends.
  void on_setting(config::MouseTrigger configured);
  // The monitor lost its input connection: a button held now is released.
  void on_lost();

  bool armed() const;

 private:
  events::TriggerSink& sink_;
  mutable std::mutex mutex_;
  double scroll_accum_ = 0;
  int armed_button_ = 0;  // 0: not armed
  bool cancelled_ = false;
};

}  // namespace qv::desktop
