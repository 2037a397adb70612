// The touchpad hold trigger on scripted contact frames: frames arrive at
// virtual milliseconds and the poll task runs at the cadence it asks for, so
// each script shows what the trigger machine is told and when.
#include <gtest/gtest.h>

#include "desktop/touch_poller.hpp"
#include "support/log_capture.hpp"
#include "trigger_calls.hpp"

namespace qv {
namespace {

using config::TouchpadTrigger;
using platform::TouchContact;
using Calls = std::vector<std::string>;

constexpr const char* kThreeFingers = "touchpad_three_finger_press";

std::vector<TouchContact> fingers(int n, float y = 0.5f, float vx = 0, float vy = 0) {
  std::vector<TouchContact> c;
  for (int i = 0; i < n; ++i) c.push_back(TouchContact{0.2f + 0.2f * static_cast<float>(i), y, vx, vy});
  return c;
}

struct TouchRig {
  desktop::TouchWorkerState worker;
  desktop::TouchGesture gesture{worker};
  test::TriggerCalls sink;
  desktop::TouchPoller poller{gesture, worker, sink};
  TouchpadTrigger setting = TouchpadTrigger::ThreeFingerPress;
  std::uint64_t start = 1'700'000'000'000;
  std::uint64_t next_poll = start;

  // Runs every poll due by `t` (ms after the start); a poll due at the same
  // instant as a frame runs first.
  void until(std::uint64_t t) {
    while (next_poll <= start + t) next_poll += poller.tick(setting, next_poll);
  }
  void frame(std::uint64_t t, const std::vector<TouchContact>& c) {
    until(t);
    gesture.on_frame(c, start + t);
  }
  // `count` frames every 10 ms from `t`, each made by `make(i)`.
  template <class Make>
  std::uint64_t frames(std::uint64_t t, int count, Make make) {
    for (int i = 0; i < count; ++i) frame(t + 10 * static_cast<std::uint64_t>(i), make(i));
    return t + 10 * static_cast<std::uint64_t>(count);
  }
  std::uint64_t still(std::uint64_t t, int count, int n = 3) {
    return frames(t, count, [n](int) { return fingers(n); });
  }
  // Fingers moving down 0.02 per frame at −0.8 pad heights per second.
  std::uint64_t swipe_down(std::uint64_t t, int count, int n = 3) {
    return frames(t, count, [n](int i) { return fingers(n, 0.5f - 0.02f * static_cast<float>(i + 1), 0, -0.8f); });
  }
};

TEST(TouchGesture, StillHoldPressesAndLiftingReleases) {
  TouchRig rig;
  auto t = rig.still(0, 30);
  rig.until(t);
  EXPECT_EQ(rig.sink.calls(), Calls{std::string("press:") + kThreeFingers});
  rig.frame(t, {});
  rig.until(t + 20);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("release:") + kThreeFingers}));
}

TEST(TouchGesture, TwoStillFramesAreNotYetAHold) {
  TouchRig rig;
  rig.still(0, 2);
  EXPECT_FALSE(rig.gesture.held.load());
  rig.still(20, 1);
  EXPECT_TRUE(rig.gesture.held.load());
}

TEST(TouchGesture, MovingFingersNeverHold) {
  TouchRig rig;
  rig.until(rig.frames(0, 50, [](int) { return fingers(3, 0.5f, 2.5f, 0); }));
  EXPECT_TRUE(rig.sink.calls().empty());
}

TEST(TouchGesture, SwipeDownWhileHeldCancelsThenCoolsDown) {
  test::LogCapture logs;
  TouchRig rig;
  auto t = rig.still(0, 20);
  t = rig.swipe_down(t, 4);
  rig.frame(t, {});
  rig.until(t + 100);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("cancel:") + kThreeFingers}));
  EXPECT_TRUE(logs.contains("Swipe-down detected: centroid_dy=-0.06"));
  // Still inside the cool-down: a new hold is not reported.
  rig.still(t + 100, 10);
  EXPECT_EQ(logs.count("Swipe-down cooldown complete — touchpad trigger re-enabled"), 0);
  rig.until(t + 600);
  EXPECT_EQ(logs.count("Swipe-down cooldown complete — touchpad trigger re-enabled"), 1);
  EXPECT_EQ(rig.sink.calls().size(), 2u);
}

TEST(TouchGesture, SmallDownwardDriftIsNotASwipe) {
  TouchRig rig;
  auto t = rig.still(0, 20);
  // Moving down fast but only 0.04 in all: not far enough.
  t = rig.frames(t, 2, [](int i) { return fingers(3, 0.5f - 0.02f * static_cast<float>(i + 1), 0, -0.8f); });
  t = rig.still(t, 5);
  rig.frame(t, {});
  rig.until(t + 40);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("release:") + kThreeFingers}));
}

TEST(TouchGesture, FourFingersHoldAThreeFingerTriggerButDoNotSwipeIt) {
  TouchRig rig;
  auto t = rig.still(0, 20, 4);
  t = rig.swipe_down(t, 6, 4);  // swipe statistics count frames of exactly three
  rig.frame(t, {});
  rig.until(t + 40);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("release:") + kThreeFingers}));
}

TEST(TouchGesture, FewerFingersThanTheTargetNeverHold) {
  TouchRig rig;
  rig.until(rig.still(0, 40, 2));
  EXPECT_TRUE(rig.sink.calls().empty());
}

TEST(TouchGesture, CallbackSilenceOf61MsReleases) {
  test::LogCapture logs;
  TouchRig rig;
  rig.still(0, 20);  // pressed by the poll at 120; the last frame comes at 190
  const std::uint64_t last = rig.start + 190;
  rig.poller.tick(rig.setting, last + 60);
  EXPECT_EQ(rig.sink.calls().size(), 1u) << "60 ms of silence is not yet a release";
  rig.poller.tick(rig.setting, last + 61);
  EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("release:") + kThreeFingers}));
  EXPECT_EQ(logs.count("Touchpad release detected via callback timeout (61ms since last callback)"), 1);
}

TEST(TouchGesture, HoldAndSwipeBetweenTwoPollsGiveOneCancelWithoutPress) {
  test::LogCapture logs;
  TouchRig rig;
  rig.until(0);  // first poll at 0, next at 120
  auto t = rig.still(10, 3);
  t = rig.swipe_down(t, 4);
  rig.frame(t, {});
  ASSERT_LT(t, 120u);
  rig.until(130);
  EXPECT_EQ(rig.sink.calls(), Calls{std::string("cancel:") + kThreeFingers});
  rig.until(130 + 500);
  EXPECT_EQ(logs.count("Orphaned swipe-down cooldown complete — touchpad trigger re-enabled"), 1);
}

TEST(TouchGesture, TriggerSwitchedOffOrChangedWhileHeldEndsTheHold) {
  for (auto next : {TouchpadTrigger::Disabled, TouchpadTrigger::FourFingerPress}) {
    TouchRig rig;
    auto t = rig.still(0, 20);
    rig.setting = next;
    t = rig.still(t, 10);
    rig.frame(t, {});
    rig.until(t + 700);
    EXPECT_EQ(rig.sink.calls(), (Calls{std::string("press:") + kThreeFingers, std::string("disabled:") + kThreeFingers}));
  }
}

TEST(TouchGesture, DisabledTriggerIgnoresFramesAndPollsSlowly) {
  TouchRig rig;
  rig.setting = TouchpadTrigger::Disabled;
  rig.until(rig.still(0, 40));
  EXPECT_TRUE(rig.sink.calls().empty());
  EXPECT_EQ(rig.poller.tick(rig.setting, rig.next_poll), 600u);
}

}  // namespace
}  // namespace qv
