// The assembled monitors on the simulated platform and a virtual clock: what
// reaches the trigger machine, what is logged when a monitor cannot start or
// loses its device, and how the touchpad worker follows the settings.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "app/input_triggers.hpp"
#include "desktop/trigger_thresholds.hpp"
#include "config/settings_decode.hpp"
#include "config/settings_encode.hpp"
#include "platform/sim/sim_input.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"
#include "support/voice_rig.hpp"
#include "trigger_calls.hpp"

namespace qv {
namespace {

using config::MouseTrigger;
using config::TouchpadTrigger;
using log::Level;
using Calls = std::vector<std::string>;

constexpr const char* kThree = "touchpad_three_finger_press";

std::vector<platform::TouchContact> three_still() {
  return {{0.3f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.7f, 0.5f, 0, 0}};
}

struct Rig {
  runtime::VirtualClock clock;
  state::AppState app{clock};
  test::RigEvents events;
  test::TriggerCalls sink;
  platform::sim::SimInput input{clock};
  std::vector<bool> activity;
  std::unique_ptr<app::InputTriggers> triggers;

  // `blocking` runs the blocking chains (inline when not given).
  explicit Rig(MouseTrigger mouse, TouchpadTrigger touchpad = TouchpadTrigger::Disabled,
               desktop::TypingQueries queries = {}, app::Runner blocking = {}) {
    set(mouse, touchpad);
    auto inline_runner = [](std::function<void()> f) { f(); };
    triggers = std::make_unique<app::InputTriggers>(app::InputTriggersDeps{
        .app = app,
        .clock = clock,
        .events = events,
        .sink = sink,
        .ports = {&input, &input, &input},
        .queries = std::move(queries),
        .post = inline_runner,
        .run_blocking = blocking ? std::move(blocking) : app::Runner(inline_runner),
        .set_input_trigger_activity = [this](bool on) { activity.push_back(on); },
    });
  }
  void set(MouseTrigger mouse, TouchpadTrigger touchpad) {
    auto s = app.read_settings();
    s.voice_input_trigger.mouse = mouse;
    s.voice_input_trigger.touchpad = touchpad;
    app.store_settings(s);
  }
  void start() {
    triggers->start_typing_monitor();
    triggers->start_mouse_monitor();
    triggers->start_touchpad_monitor();
    clock.advance_ms(0);
  }
  // A still three-finger hold of `frames` frames every 10 ms from now.
  void hold(int frames) {
    for (int i = 0; i < frames; ++i) {
      input.at(10 * i, [this] { input.frame(three_still()); });
    }
  }
  // A 300 ms three-finger hold, the fingers lifted, and time for both to be seen.
  void hold_and_lift() {
    hold(30);
    input.at(300, [this] { input.frame({}); });
    clock.advance_ms(400);
  }
};

TEST(InputTriggers, MouseButtonHeldAndReleasedReachesTheTriggerMachine) {
  Rig rig(MouseTrigger::MiddleButtonPress);
  rig.start();
  rig.input.button(platform::kSideButton2, true);
  rig.input.button(platform::kMiddleButton, true);
  rig.input.scroll(-1);
  rig.input.button(platform::kMiddleButton, false);
  EXPECT_EQ(rig.sink.calls(), (Calls{"press:mouse", "release:mouse"}));
}

TEST(InputTriggers, MouseTriggerSwitchedOffWhileHeldEndsTheHoldAtTheNextPoll) {
  Rig rig(MouseTrigger::MiddleButtonPress);
  rig.start();
  rig.input.button(platform::kMiddleButton, true);
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.clock.advance_ms(600);
  rig.input.button(platform::kMiddleButton, false);
  EXPECT_EQ(rig.sink.calls(), (Calls{"press:mouse", "disabled:mouse"}));
}

TEST(InputTriggers, LostXConnectionMidHoldReleasesAndTheMonitorRestarts) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::MiddleButtonPress);
  rig.start();
  rig.input.button(platform::kMiddleButton, true);
  rig.input.lose_x_connection();
  EXPECT_EQ(rig.sink.calls(), (Calls{"press:mouse", "release:mouse"}));
  EXPECT_TRUE(logs.has(Level::Warn, "Input monitor lost its connection (X connection lost); restarting in 2000ms"));
  EXPECT_FALSE(rig.input.monitor_running());
  rig.clock.advance_ms(2000);
  EXPECT_TRUE(rig.input.monitor_running());
  rig.input.button(platform::kMiddleButton, true);
  EXPECT_EQ(rig.sink.calls().back(), "press:mouse");
}

TEST(InputTriggers, DisplayWithoutXInput2LeavesTheMouseTriggerAndTypingMonitorOff) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::MiddleButtonPress);
  rig.input.fail_monitor_start("XInput2 is not available on this display");
  rig.start();
  EXPECT_TRUE(logs.has(Level::Warn, "Keyboard monitor: failed to start the input monitor (XInput2 is not available "
                                    "on this display)"));
  EXPECT_TRUE(logs.has(Level::Warn, "Mouse trigger monitor: failed to start the input monitor (XInput2 is not "
                                    "available on this display); the mouse trigger is off"));
  rig.input.button(platform::kMiddleButton, true);
  EXPECT_TRUE(rig.sink.calls().empty());
}

TEST(InputTriggers, TouchpadHoldFromScriptedFrames) {
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::ThreeFingerPress);
  rig.start();
  ASSERT_TRUE(rig.input.touch_running());
  rig.hold_and_lift();
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThree, std::string("release:") + kThree}));
}

TEST(InputTriggers, TouchpadLostMidHoldReleasesAndIsRetriedQuietly) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::ThreeFingerPress);
  rig.start();
  rig.hold(30);
  rig.input.at(250, [&] { rig.input.lose_touchpad(); });
  rig.clock.advance_ms(400);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThree, std::string("release:") + kThree}));
  EXPECT_TRUE(logs.contains("Touchpad trigger monitor: touchpad removed; the touchpad trigger is off"));
  rig.clock.advance_ms(60'000);
  int warnings = 0;
  for (const auto& r : logs.records()) warnings += r.level == Level::Warn ? 1 : 0;
  // Lost, worker not running, no touchpad found: then only debug lines.
  EXPECT_EQ(warnings, 3);
  EXPECT_TRUE(logs.has(Level::Warn, "Touchpad trigger monitor worker not running — spawning"));
  EXPECT_TRUE(logs.has(Level::Warn, "Touchpad trigger monitor: failed to start any touch devices (no touchpad found)"));
  const int attempts = rig.input.touch_starts();
  EXPECT_GE(attempts, 4);
  EXPECT_LE(attempts, 8) << "retries back off";
  rig.input.set_touchpads(1);
  rig.clock.advance_ms(30'000);
  EXPECT_TRUE(rig.input.touch_running());
}

TEST(InputTriggers, NoReadAccessWarnsOnceNamingTheInputGroupAndStaysOff) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::FourFingerPress);
  rig.input.fail_touch_start(platform::TouchFailure{platform::TouchError::NoAccess, "/dev/input/event5"});
  rig.start();
  rig.clock.advance_ms(120'000);
  EXPECT_EQ(rig.input.touch_starts(), 1);
  int warnings = 0;
  for (const auto& r : logs.records()) {
    if (r.level == Level::Warn && r.message.find("`input` group") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1);
  // Switching the trigger off and on again tries once more.
  rig.input.fail_touch_start(std::nullopt);
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.clock.advance_ms(3000);
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::FourFingerPress);
  rig.clock.advance_ms(3000);
  EXPECT_TRUE(rig.input.touch_running());
}

TEST(InputTriggers, TouchpadWorkerRunsOnlyWhileItsTriggerIsOn) {
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.start();
  rig.clock.advance_ms(10'000);
  EXPECT_EQ(rig.input.touch_starts(), 0);
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::TwoFingerPress);
  rig.clock.advance_ms(2000);
  EXPECT_TRUE(rig.input.touch_running());
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.clock.advance_ms(2000);
  EXPECT_FALSE(rig.input.touch_running());
}

TEST(InputTriggers, WakeReregistersTheTouchpadsAtOnce) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::ThreeFingerPress);
  rig.start();
  rig.clock.advance_ms(1000);
  rig.input.wake();
  rig.clock.advance_ms(500);
  EXPECT_EQ(rig.input.reregisters(), 1);
  EXPECT_TRUE(logs.contains("System wake detected — signalling touchpad worker to re-register devices"));
}

TEST(InputTriggers, ReregistrationThatFindsNoTouchpadLeavesItToTheWatchdog) {
  test::LogCapture logs;
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::ThreeFingerPress);
  rig.start();
  ASSERT_TRUE(rig.input.touch_running());
  // Resumed while the pad is still asleep: the wake's re-registration finds none.
  rig.input.set_touchpads(0);
  rig.input.wake();
  rig.clock.advance_ms(10'000);
  EXPECT_FALSE(rig.input.touch_running());
  rig.input.set_touchpads(1);
  rig.clock.advance_ms(60'000);
  EXPECT_TRUE(rig.input.touch_running());
  rig.hold_and_lift();
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThree, std::string("release:") + kThree}));
}

TEST(InputTriggers, IdleTouchpadOfASourceThatWatchesPresenceIsNotReopened) {
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::ThreeFingerPress);
  rig.input.set_watches_presence(true);
  rig.start();
  rig.hold(5);
  rig.input.at(60, [&] { rig.input.frame({}); });
  rig.clock.advance_ms(10 * 60'000);
  EXPECT_EQ(rig.input.reregisters(), 0);
  EXPECT_EQ(rig.input.touch_starts(), 1);
  // A wake still re-opens at once.
  rig.input.wake();
  rig.clock.advance_ms(1000);
  EXPECT_EQ(rig.input.reregisters(), 1);
  EXPECT_TRUE(rig.input.touch_running());
}

TEST(InputTriggers, TriggerActivityFollowsTheSettings) {
  Rig rig(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.start();
  rig.set(MouseTrigger::SideButton1Press, TouchpadTrigger::Disabled);
  rig.clock.advance_ms(700);
  rig.set(MouseTrigger::SideButton1Press, TouchpadTrigger::TwoFingerPress);
  rig.clock.advance_ms(700);
  rig.set(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
  rig.clock.advance_ms(700);
  EXPECT_EQ(rig.activity, (std::vector<bool>{true, false}));
}

TEST(InputTriggers, StopLeavesNoTimerAndNoMonitorRunning) {
  Rig rig(MouseTrigger::MiddleButtonPress, TouchpadTrigger::ThreeFingerPress);
  rig.start();
  rig.clock.advance_ms(1000);
  rig.triggers->stop();
  EXPECT_EQ(rig.clock.pending_timers(), 0u);
  EXPECT_FALSE(rig.input.monitor_running());
  EXPECT_FALSE(rig.input.touch_running());
  rig.input.button(platform::kMiddleButton, true);
  EXPECT_TRUE(rig.sink.calls().empty());
}

TEST(InputTriggers, PollTaskIsNotHeldUpByATypingCheckWaitingOnTheDesktop) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> query_timed_out{false};
  std::once_flag once;
  desktop::TypingQueries queries;
  queries.frontmost_pid = [&]() -> std::optional<std::int32_t> {
    std::call_once(once, [&] {
      entered.set_value();
      if (released.wait_for(std::chrono::seconds(2)) != std::future_status::ready) query_timed_out = true;
    });
    return 7;
  };
  std::vector<std::thread> pool;
  std::mutex pool_mutex;
  app::Runner blocking = [&](std::function<void()> f) {
    std::lock_guard lock(pool_mutex);
    pool.emplace_back(std::move(f));
  };
  {
    Rig rig(MouseTrigger::MiddleButtonPress, TouchpadTrigger::Disabled, queries, blocking);
    rig.start();
    rig.input.key_down();
    rig.clock.advance_ms(desktop::kTypingCheckMs);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The poll task (on the io thread) notices the mouse trigger switched off
    // while the typing check still waits on its query.
    rig.input.button(platform::kMiddleButton, true);
    rig.set(MouseTrigger::Disabled, TouchpadTrigger::Disabled);
    rig.clock.advance_ms(desktop::kPollDisabledMs);
    EXPECT_EQ(rig.sink.calls(), (Calls{"press:mouse", "disabled:mouse"}));
    release.set_value();
    rig.triggers->stop();
  }
  std::lock_guard lock(pool_mutex);
  for (auto& t : pool) t.join();
  EXPECT_FALSE(query_timed_out) << "the poll task waited for the typing check";
}

TEST(InputTriggers, UnknownTriggerValuesInTheSettingsAreLoggedAndOff) {
  test::LogCapture logs;
  auto with = [](const char* mouse, const char* touchpad) {
    auto j = config::settings_to_json(config::Settings{});
    j["voice_input_trigger"]["mouse"] = mouse;
    j["voice_input_trigger"]["touchpad"] = touchpad;
    return config::decode_settings_text(j.dump());
  };
  auto s = with("left_button_press", "five_finger_swipe");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->voice_input_trigger.mouse, MouseTrigger::Disabled);
  EXPECT_EQ(s->voice_input_trigger.touchpad, TouchpadTrigger::Disabled);
  EXPECT_TRUE(logs.has(Level::Warn, "Unknown mouse trigger 'left_button_press' in settings — the mouse trigger is off"));
  EXPECT_TRUE(logs.has(Level::Warn,
                       "Unknown touchpad trigger 'five_finger_swipe' in settings — the touchpad trigger is off"));
  logs.clear();
  ASSERT_TRUE(with("disabled", "disabled"));
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace qv
