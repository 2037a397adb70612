// The mouse-button hold trigger: which buttons count, scroll-down cancel with
// its suppressed release, and holds ended by a settings change or a lost
// input connection.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/mouse_trigger.hpp"
#include "platform/input_monitor.hpp"
#include "support/log_capture.hpp"
#include "trigger_calls.hpp"

namespace qv {
namespace {

using config::MouseTrigger;
using Calls = std::vector<std::string>;

struct MouseCase {
  const char* name;
  MouseTrigger setting;
  std::function<void(desktop::MouseTriggerMonitor&, MouseTrigger)> script;
  Calls want;
};

TEST(MouseTrigger, GestureTable) {
  const int mid = platform::kMiddleButton, side1 = platform::kSideButton1, side2 = platform::kSideButton2;
  const std::vector<MouseCase> cases = {
      {"middle press and release", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) { m.on_button(mid, true, s); m.on_button(mid, false, s); },
       {"press:mouse", "release:mouse"}},
      {"side 1 maps to button 3", MouseTrigger::SideButton1Press,
       [&](auto& m, auto s) { m.on_button(side1, true, s); m.on_button(side1, false, s); },
       {"press:mouse", "release:mouse"}},
      {"side 2 pressed while side 1 is the trigger", MouseTrigger::SideButton1Press,
       [&](auto& m, auto s) { m.on_button(side2, true, s); m.on_button(side2, false, s); }, {}},
      {"disabled matches nothing", MouseTrigger::Disabled,
       [&](auto& m, auto s) { m.on_button(mid, true, s); m.on_button(mid, false, s); }, {}},
      {"scroll -3 while held cancels and the release is suppressed", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         for (int i = 0; i < 3; ++i) m.on_scroll(-1);
         m.on_scroll(-1);  // already cancelled: no second cancel
         m.on_button(mid, false, s);
       },
       {"press:mouse", "cancel:mouse"}},
      {"scrolling up in between delays the cancel", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_scroll(-2);
         m.on_scroll(+1);
         m.on_scroll(-1.5);
         m.on_button(mid, false, s);
       },
       {"press:mouse", "release:mouse"}},
      {"scrolling before the press has no effect", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_scroll(-5);
         m.on_button(mid, true, s);
         m.on_scroll(-2);
         m.on_button(mid, false, s);
       },
       {"press:mouse", "release:mouse"}},
      {"a new press after a cancel starts afresh", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_scroll(-3);
         m.on_button(mid, false, s);
         m.on_button(mid, true, s);
         m.on_button(mid, false, s);
       },
       {"press:mouse", "cancel:mouse", "press:mouse", "release:mouse"}},
      {"trigger switched off while held ends the hold once", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_setting(MouseTrigger::Disabled);
         m.on_setting(MouseTrigger::Disabled);
         m.on_button(mid, false, MouseTrigger::Disabled);
       },
       {"press:mouse", "disabled:mouse"}},
      {"trigger changed to another button while held ends the hold", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_setting(MouseTrigger::SideButton1Press);
         m.on_button(mid, false, MouseTrigger::SideButton1Press);
       },
       {"press:mouse", "disabled:mouse"}},
      {"an unchanged setting leaves the hold alone", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_setting(s);
         m.on_button(mid, false, s);
       },
       {"press:mouse", "release:mouse"}},
      {"input connection lost while held releases", MouseTrigger::MiddleButtonPress,
       [&](auto& m, auto s) {
         m.on_button(mid, true, s);
         m.on_lost();
         m.on_lost();
       },
       {"press:mouse", "release:mouse"}},
  };
  for (const auto& c : cases) {
    test::TriggerCalls sink;
    desktop::MouseTriggerMonitor monitor(sink);
    c.script(monitor, c.setting);
    EXPECT_EQ(sink.calls(), c.want) << c.name;
    EXPECT_FALSE(monitor.armed()) << c.name;
  }
}

TEST(MouseTrigger, ScrollCancelAndSuppressedReleaseAreLogged) {
  test::LogCapture logs;
  test::TriggerCalls sink;
  desktop::MouseTriggerMonitor monitor(sink);
  const auto s = MouseTrigger::MiddleButtonPress;
  monitor.on_button(platform::kMiddleButton, true, s);
  monitor.on_scroll(-3);
  monitor.on_button(platform::kMiddleButton, false, s);
  EXPECT_EQ(logs.count("Mouse scroll-down cancel detected (scroll_accum=-3, threshold=-3)"), 1);
  EXPECT_EQ(logs.count("Mouse button released after scroll-cancel — suppressing release event"), 1);
}

}  // namespace
}  // namespace qv
