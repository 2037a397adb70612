// The typing monitor on virtual milliseconds: keys go down at scripted times
// and the check runs every 500 ms, with the application in front and the
// caret scripted per test.
#include <gtest/gtest.h>

#include "desktop/typing_monitor.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"
#include "support/voice_rig.hpp"

namespace qv {
namespace {

struct TypingRig {
  runtime::VirtualClock clock;
  state::AppState app{clock};
  test::RigEvents events;
  desktop::TypingStats stats;
  std::optional<std::int32_t> pid = 100;
  std::optional<platform::Point> caret = platform::Point{10, 10};
  desktop::TypingMonitor monitor{stats, app, events,
                                 desktop::TypingQueries{[this] { return pid; }, [this] { return caret; }}};
  std::uint64_t now = 1'700'000'000'000;
  std::uint64_t next_check = now + 500;

  TypingRig() { app.signed_in.set(true); }

  void until(std::uint64_t t) {
    while (next_check <= t) {
      monitor.tick(next_check);
      next_check += 500;
    }
    now = t;
  }
  // `keys` key-downs, one every `gap_ms`, checks running in between.
  void type(int keys, std::uint64_t gap_ms = 400) {
    for (int i = 0; i < keys; ++i) {
      until(now + gap_ms);
      desktop::on_key_down(stats, now);
    }
  }
  std::vector<std::string> tips() const { return events.names(); }
};

TEST(TypingMonitor, FortyFourKeysInTwentySecondsGiveNoTipTheFortyFifthDoes) {
  TypingRig rig;
  rig.type(44, 450);  // 19.8 s
  rig.until(rig.now + 400);
  EXPECT_TRUE(rig.tips().empty());
  rig.type(1, 100);
  rig.until(rig.now + 500);
  ASSERT_EQ(rig.tips(), std::vector<std::string>{"show_voice_tip"});
  EXPECT_EQ(rig.events.list()[0].second, "CommandOrControl+Shift+Space");
  EXPECT_EQ(rig.stats.key_count.load(), 0u) << "a tip decision ends the stretch";
}

TEST(TypingMonitor, FastTypingWaitsUntilTheStretchHasLastedFifteenSeconds) {
  TypingRig rig;
  const std::uint64_t began = rig.now + 100;
  rig.type(60, 100);  // 6 s
  EXPECT_TRUE(rig.tips().empty());
  rig.type(80, 100);  // 14 s in
  EXPECT_TRUE(rig.tips().empty());
  rig.type(15, 100);
  EXPECT_EQ(rig.tips().size(), 1u);
  EXPECT_GE(rig.stats.last_tip_ms.load(), began + 15000);
  EXPECT_LT(rig.stats.last_tip_ms.load(), began + 15500);
}

TEST(TypingMonitor, APauseOfMoreThanOneAndAHalfSecondsRestartsTheCount) {
  TypingRig rig;
  rig.type(30, 300);
  EXPECT_EQ(rig.stats.key_count.load(), 30u);
  rig.type(1, 1500);
  EXPECT_EQ(rig.stats.key_count.load(), 31u) << "exactly 1.5 s still continues";
  desktop::on_key_down(rig.stats, rig.now + 1600);
  EXPECT_EQ(rig.stats.key_count.load(), 1u);
  EXPECT_EQ(rig.stats.session_start_ms.load(), rig.now + 1600);
}

TEST(TypingMonitor, AfterATipNoOtherComesForTwoMinutes) {
  TypingRig rig;
  rig.type(50, 320);  // tip at about 16 s
  ASSERT_EQ(rig.tips().size(), 1u);
  const std::uint64_t tipped = rig.stats.last_tip_ms.load();
  for (int i = 0; i < 6; ++i) rig.type(50, 320);  // about 96 s of steady typing
  EXPECT_EQ(rig.tips().size(), 1u);
  rig.type(80, 320);
  ASSERT_EQ(rig.tips().size(), 2u);
  EXPECT_GE(rig.stats.last_tip_ms.load(), tipped + 120000);
}

TEST(TypingMonitor, TheTipDependsOnSignInAndTheTriggers) {
  struct Case {
    const char* name;
    bool signed_in;
    config::KeyboardTriggerMode keyboard;
    config::MouseTrigger mouse;
    config::TouchpadTrigger touchpad;
    std::vector<std::string> want;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"signed out", false, config::KeyboardTriggerMode::Hotkey, config::MouseTrigger::Disabled,
       config::TouchpadTrigger::Disabled, {"show_login_tip"}, "— showing login tip"},
      {"hotkey", true, config::KeyboardTriggerMode::Hotkey, config::MouseTrigger::Disabled,
       config::TouchpadTrigger::Disabled, {"show_voice_tip"}, "(keyboard_hotkey: CommandOrControl+Shift+Space)"},
      {"mouse only", true, config::KeyboardTriggerMode::Disabled, config::MouseTrigger::MiddleButtonPress,
       config::TouchpadTrigger::Disabled, {"show_voice_tip"}, "(keyboard_hotkey: )"},
      {"every trigger off", true, config::KeyboardTriggerMode::Disabled, config::MouseTrigger::Disabled,
       config::TouchpadTrigger::Disabled, {}, "but all voice input triggers are disabled"},
  };
  for (const auto& c : cases) {
    test::LogCapture logs;
    TypingRig rig;
    rig.app.signed_in.set(c.signed_in);
    auto s = rig.app.read_settings();
    s.voice_input_trigger.keyboard.mode = c.keyboard;
    s.voice_input_trigger.mouse = c.mouse;
    s.voice_input_trigger.touchpad = c.touchpad;
    rig.app.store_settings(s);
    rig.type(50, 320);
    EXPECT_EQ(rig.tips(), c.want) << c.name;
    EXPECT_TRUE(logs.contains(c.log)) << c.name;
    EXPECT_NE(rig.stats.last_tip_ms.load(), 0u) << c.name << ": the decision starts the 120 s wait";
  }
}

TEST(TypingMonitor, ThePlaceChangingRestartsTheStretch) {
  struct Case {
    const char* name;
    std::function<void(TypingRig&)> change;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"caret jump over 240 points", [](TypingRig& r) { r.caret = platform::Point{10, 260}; }, true},
      {"caret moved 240 points", [](TypingRig& r) { r.caret = platform::Point{10, 250}; }, false},
      {"another application in front", [](TypingRig& r) { r.pid = 200; }, true},
      {"no answer for the application", [](TypingRig& r) { r.pid.reset(); }, false},
      {"a recording starts", [](TypingRig& r) { r.app.set_recording_state(state::RecordingState::Recording); },
       true},
  };
  for (const auto& c : cases) {
    TypingRig rig;
    rig.type(30, 300);
    c.change(rig);
    rig.until(rig.now + 500);  // one check
    const bool restarted = rig.stats.key_count.load() == 0;
    EXPECT_EQ(restarted, c.restarts) << c.name;
    rig.app.set_recording_state(state::RecordingState::Idle);
    rig.type(20, 300);
    EXPECT_EQ(rig.tips().empty(), c.restarts) << c.name;
  }
}

}  // namespace
}  // namespace qv
