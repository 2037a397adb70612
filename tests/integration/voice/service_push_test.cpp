// Text the service pushes on the connection a recording left open is typed
// into the focused field by the assembled voice input, and the service hears
// what became of it.
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

TEST(ServicePush, DeliveryOnTheOpenConnectionIsTypedAndReported) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), "Hello world, this is a short recording.");
  o.service.transcript_on_stop = "Hello, world.";
  VoiceRig rig(o);

  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  ASSERT_TRUE(rig.wait_packets(5, 20s)) << "speech did not reach the service";
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  ASSERT_EQ(rig.field_text(), "Hello, world.");

  rig.service.send_json({{"type", "TEXT_DELIVERY"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"refined_text", " Sent from the phone."}, {"round_id", "push-1"}}}});
  auto result = rig.service.wait_for_text("TEXT_DELIVERY_RESULT", 10s);
  ASSERT_TRUE(result) << "no delivery result came back";
  EXPECT_EQ((*result)["payload"], (nlohmann::json{{"round_id", "push-1"}, {"delivery_success", true}}));
  EXPECT_EQ(rig.field_text(), "Hello, world. Sent from the phone.");
  ASSERT_TRUE(rig.wait_event("remote_text_delivered", 5s));
  EXPECT_FALSE(logs.contains("Sent from the phone"));  // pushed text is logged by length only
  EXPECT_EQ(rig.service.connections_accepted(), 1);
}

}  // namespace
}  // namespace qv::test
