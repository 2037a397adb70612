#include "platform/quiet_peers.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(QuietPeers, APeerThatTimedOutIsSkippedUntilItsPauseEndsOrItAnswers) {
  QuietPeers peers(3000ms);
  const runtime::SteadyTime t0{};
  EXPECT_FALSE(peers.is_quiet(":1.7", t0));
  peers.note_timeout(":1.7", t0);
  EXPECT_TRUE(peers.is_quiet(":1.7", t0 + 2999ms));
  EXPECT_FALSE(peers.is_quiet(":1.8", t0 + 1ms)) << "only the silent peer is skipped";
  EXPECT_FALSE(peers.is_quiet(":1.7", t0 + 3000ms)) << "after the pause it is tried again";

  peers.note_timeout(":1.7", t0 + 4000ms);
  peers.note_answer(":1.7");
  EXPECT_FALSE(peers.is_quiet(":1.7", t0 + 4001ms)) << "an answer ends the pause at once";
}

TEST(QuietPeers, ANewTimeoutRestartsThePause) {
  QuietPeers peers(1000ms);
  const runtime::SteadyTime t0{};
  peers.note_timeout("a", t0);
  peers.note_timeout("b", t0 + 900ms);
  peers.note_timeout("a", t0 + 1500ms);
  EXPECT_TRUE(peers.is_quiet("b", t0 + 1800ms));
  EXPECT_TRUE(peers.is_quiet("a", t0 + 2400ms));
  EXPECT_FALSE(peers.is_quiet("a", t0 + 2500ms));
}

}  // namespace
}  // namespace qv::platform
