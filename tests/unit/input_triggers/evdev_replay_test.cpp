// Recorded multitouch event streams (evemu format) replayed through the evdev
// frame builder into the touchpad trigger: what the trigger machine is told,
// and the frames themselves (normalised, y pointing up, velocities).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "build_paths.hpp"
#include "desktop/touch_poller.hpp"
#include "platform/evdev_frames.hpp"
#include "trigger_calls.hpp"

namespace qv {
namespace {

using Calls = std::vector<std::string>;

struct Recording {
  platform::AxisRange x, y;
  int slots = 1;
  std::vector<input_event> events;
};

Recording load(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/evdev/" + name);
  Recording r;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "A:") {
      int code = 0, min = 0, max = 0;
      s >> std::hex >> code >> std::dec >> min >> max;
      if (code == ABS_MT_SLOT) r.slots = max + 1;
      if (code == ABS_MT_POSITION_X) r.x = {min, max};
      if (code == ABS_MT_POSITION_Y) r.y = {min, max};
    } else if (tag == "E:") {
      std::string time;
      int type = 0, code = 0, value = 0;
      s >> time >> std::hex >> type >> code >> std::dec >> value;
      input_event ev{};
      const auto dot = time.find('.');
      ev.input_event_sec = std::stol(time.substr(0, dot));
      ev.input_event_usec = std::stol(time.substr(dot + 1));
      ev.type = static_cast<unsigned short>(type);
      ev.code = static_cast<unsigned short>(code);
      ev.value = value;
      r.events.push_back(ev);
    }
  }
  return r;
}

struct Frame {
  std::uint64_t ms;
  std::vector<platform::TouchContact> contacts;
};

std::vector<Frame> frames_of(const Recording& r) {
  platform::EvdevFrameBuilder builder(r.x, r.y, r.slots);
  std::vector<Frame> out;
  for (const auto& ev : r.events) {
    if (auto f = builder.feed(ev)) {
      out.push_back({static_cast<std::uint64_t>(ev.input_event_sec) * 1000 +
                         static_cast<std::uint64_t>(ev.input_event_usec) / 1000,
                     *f});
    }
  }
  return out;
}

// Feeds the frames at their recorded times, polling as the poll task would,
// and goes on polling for a second after the last frame.
Calls replay(const std::vector<Frame>& frames) {
  desktop::TouchWorkerState worker;
  desktop::TouchGesture gesture(worker);
  test::TriggerCalls sink;
  desktop::TouchPoller poller(gesture, worker, sink);
  const auto setting = config::TouchpadTrigger::ThreeFingerPress;
  std::uint64_t next_poll = frames.front().ms;
  auto poll_until = [&](std::uint64_t t) {
    while (next_poll <= t) next_poll += poller.tick(setting, next_poll);
  };
  for (const auto& f : frames) {
    poll_until(f.ms);
    gesture.on_frame(f.contacts, f.ms);
  }
  poll_until(frames.back().ms + 1000);
  return sink.calls();
}

TEST(EvdevReplay, RecordedThreeFingerHoldPressesAndReleases) {
  const auto frames = frames_of(load("three_finger_hold.evemu"));
  ASSERT_EQ(frames.size(), 87u);
  EXPECT_EQ(frames.front().contacts.size(), 1u);
  EXPECT_EQ(frames[5].contacts.size(), 3u);
  EXPECT_TRUE(frames.back().contacts.empty());
  // Device y 300 of 0..680, turned to point up.
  EXPECT_NEAR(frames.front().contacts[0].y, 1.0 - 300.0 / 680.0, 1e-6);
  EXPECT_NEAR(frames.front().contacts[0].x, 400.0 / 1216.0, 1e-6);
  EXPECT_EQ(replay(frames), (Calls{"press:touchpad_three_finger_press", "release:touchpad_three_finger_press"}));
}

TEST(EvdevReplay, RecordedSwipeDownCancels) {
  const auto frames = frames_of(load("three_finger_swipe_down.evemu"));
  // Sliding down: 17 device units per 12 ms of a 680-unit pad is about −2.1
  // pad heights per second.
  const auto& sliding = frames[frames.size() - 3].contacts;
  ASSERT_EQ(sliding.size(), 3u);
  EXPECT_NEAR(sliding[0].vy, -17.0 / 680.0 / 0.012, 0.01);
  EXPECT_NEAR(sliding[0].vx, 0.0, 1e-6);
  EXPECT_EQ(replay(frames), (Calls{"press:touchpad_three_finger_press", "cancel:touchpad_three_finger_press"}));
}

TEST(EvdevReplay, FramesAfterADropAreSkippedUntilTheNextReport) {
  platform::EvdevFrameBuilder builder({0, 100}, {0, 100}, 2);
  auto at = [](long usec, unsigned short type, unsigned short code, int value) {
    input_event e{};
    e.input_event_usec = usec;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
  };
  EXPECT_FALSE(builder.feed(at(0, EV_ABS, ABS_MT_TRACKING_ID, 5)));
  EXPECT_FALSE(builder.feed(at(0, EV_ABS, ABS_MT_POSITION_X, 50)));
  EXPECT_EQ(builder.feed(at(0, EV_SYN, SYN_REPORT, 0))->size(), 1u);
  EXPECT_FALSE(builder.feed(at(1000, EV_SYN, SYN_DROPPED, 0)));
  EXPECT_FALSE(builder.feed(at(1000, EV_ABS, ABS_MT_POSITION_X, 90)));
  EXPECT_FALSE(builder.feed(at(1000, EV_SYN, SYN_REPORT, 0)));
  // The lost movement does not become a jump in velocity afterwards.
  auto next = builder.feed(at(2000, EV_SYN, SYN_REPORT, 0));
  ASSERT_TRUE(next);
  EXPECT_FLOAT_EQ((*next)[0].x, 0.5f);
  EXPECT_FLOAT_EQ((*next)[0].vx, 0.0f);
}

}  // namespace
}  // namespace qv
