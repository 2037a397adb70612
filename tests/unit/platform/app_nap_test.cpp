#include "platform/app_nap.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings_ops.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "support/log_capture.hpp"

namespace qv::platform {
namespace {

using log::Level;

constexpr const char* kDisabled = "App Nap DISABLED — process will not be throttled while recording";
constexpr const char* kReEnabled = "App Nap RE-ENABLED — normal power management resumed";
constexpr const char* kAlready = "App Nap already disabled, skipping";
constexpr const char* kRecordingFailed = "Failed to create recording App Nap activity assertion";
constexpr const char* kTriggerOn =
    "Input trigger background activity ENABLED — mouse/touchpad triggers stay responsive while idle";
constexpr const char* kTriggerOff =
    "Input trigger background activity DISABLED — mouse/touchpad triggers no longer hold a background assertion";
constexpr const char* kTriggerFailed = "Failed to create input trigger background activity assertion";

struct Fixture {
  sim::SimPowerAssertions power;
  AppNap nap{power};
  test::LogCapture logs;
};

TEST(AppNap, RecordingActivityIsBegunOnceAndEndedOnce) {
  Fixture f;
  f.nap.disable_app_nap();
  ASSERT_EQ(f.power.begins(), 1);
  EXPECT_EQ(f.power.begun()[0].options, 0xFF00FFFFFFu);
  EXPECT_EQ(f.power.begun()[0].reason, "Quillvox: Recording and streaming audio to server");
  EXPECT_TRUE(f.logs.has(Level::Info, kDisabled));

  // An earlier recording never closed: debug line, no second activity.
  f.nap.disable_app_nap();
  EXPECT_EQ(f.power.begins(), 1);
  EXPECT_TRUE(f.logs.has(Level::Debug, kAlready));

  f.nap.enable_app_nap();
  f.nap.enable_app_nap();
  EXPECT_EQ(f.power.ends(), 1);
  EXPECT_EQ(f.logs.count(kReEnabled), 1);
  for (const auto& r : f.logs.records()) EXPECT_EQ(r.target, "murmelin_lib::platform::app_nap");
}

TEST(AppNap, EnableWithNothingHeldDoesNothing) {
  Fixture f;
  f.nap.enable_app_nap();
  f.nap.set_input_trigger_activity(false);
  EXPECT_EQ(f.power.begins(), 0);
  EXPECT_EQ(f.power.ends(), 0);
  EXPECT_TRUE(f.logs.records().empty());
}

TEST(AppNap, TriggerActivityHeldOnceAndReleased) {
  Fixture f;
  f.nap.set_input_trigger_activity(true);
  f.nap.set_input_trigger_activity(true);
  ASSERT_EQ(f.power.begins(), 1);
  EXPECT_EQ(f.power.begun()[0].options, 0x00EFFFFFu);
  EXPECT_EQ(f.power.begun()[0].reason, "Quillvox: Monitoring mouse and touchpad voice triggers");
  EXPECT_EQ(f.logs.count(kTriggerOn), 1);
  f.nap.set_input_trigger_activity(false);
  EXPECT_EQ(f.power.held(), 0u);
  EXPECT_TRUE(f.logs.has(Level::Info, kTriggerOff));
}

TEST(AppNap, SlotsAreIndependent) {
  Fixture f;
  f.nap.disable_app_nap();
  f.nap.set_input_trigger_activity(true);
  EXPECT_EQ(f.power.held(), 2u);
  f.nap.enable_app_nap();
  EXPECT_TRUE(f.nap.trigger_activity_held());
  EXPECT_FALSE(f.nap.recording_activity_held());
  EXPECT_EQ(f.power.held(), 1u);
}

TEST(AppNap, RefusalWarnsAndTheNextCallRetries) {
  Fixture f;
  f.power.set_refuse(true);
  f.nap.disable_app_nap();
  f.nap.set_input_trigger_activity(true);
  EXPECT_TRUE(f.logs.has(Level::Warn, kRecordingFailed));
  EXPECT_TRUE(f.logs.has(Level::Warn, kTriggerFailed));
  EXPECT_FALSE(f.nap.recording_activity_held());
  f.power.set_refuse(false);
  f.nap.disable_app_nap();
  f.nap.set_input_trigger_activity(true);
  EXPECT_TRUE(f.nap.recording_activity_held());
  EXPECT_TRUE(f.nap.trigger_activity_held());
  EXPECT_EQ(f.logs.count(kAlready), 0);
}

TEST(AppNap, ReasonWithNulGivesNone) {
  Fixture f;
  using namespace std::string_view_literals;
  EXPECT_EQ(f.nap.begin_activity(1, "bad\0reason"sv), std::nullopt);
  EXPECT_EQ(f.power.begin(1, "bad\0reason"sv), std::nullopt);
  EXPECT_EQ(f.power.begins(), 0);
}

TEST(AppNap, TriggerWantedOnlyWhenAGestureTriggerIsOn) {
  config::Settings s;
  s.voice_input_trigger.mouse = config::MouseTrigger::Disabled;
  s.voice_input_trigger.touchpad = config::TouchpadTrigger::Disabled;
  EXPECT_FALSE(config::input_triggers_enabled(s));
  s.voice_input_trigger.mouse = config::MouseTrigger::SideButton1Press;
  EXPECT_TRUE(config::input_triggers_enabled(s));
  s.voice_input_trigger.mouse = config::MouseTrigger::Disabled;
  s.voice_input_trigger.touchpad = config::TouchpadTrigger::ThreeFingerPress;
  EXPECT_TRUE(config::input_triggers_enabled(s));
  EXPECT_TRUE(config::input_triggers_enabled(config::Settings{}));  // default: four-finger press
}

// Begin and end of a slot never interleave: whatever the threads do, every
// activity handed out is either held by a slot or ended.
TEST(AppNap, ConcurrentTogglesKeepTheBooks) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          (i % 2 == 0) ? f.nap.disable_app_nap() : f.nap.enable_app_nap();
        } else {
          f.nap.set_input_trigger_activity(i % 2 == 0);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  const int held = (f.nap.recording_activity_held() ? 1 : 0) + (f.nap.trigger_activity_held() ? 1 : 0);
  EXPECT_EQ(f.power.begins(), f.power.ends() + held);
  EXPECT_EQ(f.power.held(), static_cast<std::size_t>(held));
}

}  // namespace
}  // namespace qv::platform
