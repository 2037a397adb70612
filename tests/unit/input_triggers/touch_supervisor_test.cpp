// Supervision of the touchpad worker: the re-registration schedule after a
// liveness time-out and after a wake, recovery when frames come back, and
// giving up after five minutes.
#include <gtest/gtest.h>

#include "desktop/touch_supervisor.hpp"
#include "support/log_capture.hpp"

namespace qv {
namespace {

struct SupervisorRig {
  desktop::TouchWorkerState worker;
  desktop::TouchSupervisor supervisor{worker};
  std::uint64_t now = 1'700'000'000'000;
  std::vector<std::uint64_t> reregistered;  // instants of re-registration

  // Runs cycles (each followed by the sleep it asks for) until `until`.
  void run_until(std::uint64_t until) {
    while (now < until) {
      now += supervisor.tick(now, [this] {
        reregistered.push_back(now);
        return 1;
      });
    }
  }
  std::vector<std::uint64_t> gaps(std::uint64_t from) const {
    std::vector<std::uint64_t> g;
    for (auto t : reregistered) {
      g.push_back(t - from);
      from = t;
    }
    return g;
  }
};

TEST(TouchSupervisor, LivenessTimeoutReregistersWithGrowingBackoffAndGivesUpAfterFiveMinutes) {
  test::LogCapture logs;
  SupervisorRig rig;
  rig.worker.last_callback_ms = rig.now;
  const std::uint64_t frame_at = rig.now;
  rig.run_until(frame_at + 30'000);
  EXPECT_TRUE(rig.reregistered.empty());
  rig.run_until(frame_at + 30'501);
  ASSERT_TRUE(rig.supervisor.recovering());
  const std::uint64_t recovery = rig.now - 2000;  // the cycle that noticed slept the first back-off since
  EXPECT_TRUE(logs.contains("Callback liveness timeout (30500ms since last callback) — entering recovery"));

  rig.run_until(recovery + 340'000);
  std::vector<std::uint64_t> want = {2000, 4000, 8000, 16000};
  want.insert(want.end(), 10, 30000);
  EXPECT_EQ(rig.gaps(recovery), want);
  EXPECT_TRUE(logs.contains("Wake recovery: re-registered 1 device(s) (attempt backoff=2000ms, elapsed=2000ms)"));
  // The attempt at 330 s is the last: past 300 s the recovery gives up.
  EXPECT_EQ(logs.count("Wake recovery: gave up after 5 minutes — will retry on next liveness timeout"), 1);
  EXPECT_FALSE(rig.supervisor.recovering());
  EXPECT_EQ(rig.worker.last_callback_ms.load(), recovery + 330'000);
}

TEST(TouchSupervisor, WakeReregistersAtOnceThenAfter4_8_16_30Seconds) {
  test::LogCapture logs;
  SupervisorRig rig;
  rig.worker.last_callback_ms = rig.now;
  rig.run_until(rig.now + 1000);
  const std::uint64_t woke = rig.now;
  rig.worker.wake_signal_ms = woke;
  rig.run_until(woke + 60'000);
  EXPECT_EQ(rig.gaps(woke), (std::vector<std::uint64_t>{0, 4000, 8000, 16000, 30000}));
  EXPECT_TRUE(logs.contains("Wake recovery: wake signal detected, starting re-registration"));
  EXPECT_TRUE(logs.contains("Wake recovery: re-registered 1 device(s) (attempt backoff=2000ms, elapsed=0ms)"));
}

TEST(TouchSupervisor, FramesAfterTheRecoveryStartEndIt) {
  test::LogCapture logs;
  SupervisorRig rig;
  rig.worker.last_callback_ms = rig.now;
  rig.run_until(rig.now + 1000);
  const std::uint64_t woke = rig.now;
  rig.worker.wake_signal_ms = woke;
  rig.run_until(woke + 5000);  // re-registered at once and after 4 s
  rig.worker.last_callback_ms = rig.now;
  rig.run_until(rig.now + 20'000);
  EXPECT_FALSE(rig.supervisor.recovering());
  EXPECT_EQ(rig.reregistered.size(), 2u);
  EXPECT_TRUE(logs.contains("Wake recovery: callbacks restored after"));
}

TEST(TouchSupervisor, NoFrameYetIsNoTimeout) {
  SupervisorRig rig;
  rig.run_until(rig.now + 120'000);
  EXPECT_TRUE(rig.reregistered.empty());
}

}  // namespace
}  // namespace qv
