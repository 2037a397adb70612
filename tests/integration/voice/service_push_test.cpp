// Text the service pushes on the connection a recording left open is typed
// into the focused field by the assembled voice input, and the service hears
// what became of it.
#include <gtest/gtest.h>

#include <set>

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

TEST(ServicePush, DeliveryArrivingWhileARecordingTypesWaitsAndIsTypedAfterIt) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  TempDir dir;
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), "Hello world, this is a short recording.");
  o.service.transcript_on_stop = "This dictated sentence goes out in four key chunks.";
  VoiceRig rig(o);

  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_packets(5, 20s)) << "speech did not reach the service";
  rig.keys.press_ms = 40;  // the recording's typing takes a while
  rig.press_shortcut();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (rig.keys.downs.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  ASSERT_GT(rig.keys.downs.load(), 0) << "the recording never typed";

  rig.service.send_json({{"type", "TEXT_DELIVERY"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"refined_text", " Pushed meanwhile."}, {"round_id", "push-2"}}}});
  ASSERT_TRUE(rig.service.wait_for_text("TEXT_DELIVERY_RESULT", 10s));
  EXPECT_EQ(rig.field_text(), "This dictated sentence goes out in four key chunks. Pushed meanwhile.");
}

// Bad pushes on the wire, on the persistent connection: each is logged once
// and dropped, nothing is typed twice, and the connection carries on. The
// repeated round is answered as not delivered, so the service does not wait.
TEST(ServicePush, BadPushesAreLoggedOnceAndDroppedAndTheConnectionIsKept) {
  LogCapture logs;
  VoiceRigOptions o;
  o.speech_16k.assign(1600, 0.0f);
  VoiceRig rig(o);
  ASSERT_TRUE(rig.voice->start_connection_manager());
  ASSERT_TRUE(rig.wait_event("connection_state_changed", 10s));
  ASSERT_TRUE(rig.service.wait_for_connections(1, 10s));
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!rig.app.streaming_client.get() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(rig.app.streaming_client.get());
  const std::string sid = rig.service.current_session();
  auto delivery = [&](nlohmann::json payload, std::string session) {
    return nlohmann::json{{"type", "TEXT_DELIVERY"}, {"session_id", session}, {"payload", std::move(payload)}};
  };

  struct Bad {
    nlohmann::json frame;
    std::string logged;
  };
  const std::vector<Bad> bad = {
      {delivery({{"refined_text", 5}}, sid), "invalid type for `refined_text`: expected a string"},
      {{{"type", "REQUEST_CURSOR_CONTEXT"}, {"payload", {{"round_id", 7}}}}, "invalid type for `round_id`"},
      {{{"type", "DEVICE_REMEMBER_PROMPT"}, {"payload", {{"device_name", {1, 2}}}}}, "invalid type for `device_name`"},
      {delivery({{"refined_text", "old"}, {"round_id", "p-old"}}, "an-earlier-session"),
       "Ignoring message for stale session: msg_sid=an-earlier-session"},
      {delivery({{"refined_text", ""}, {"round_id", "p-empty"}}, sid), R"([len=0] (len=0, round_id=Some("p-empty")))"},
      {delivery({{"refined_text", std::string(1 << 20, 'x')}, {"round_id", "p-big"}}, sid),
       "Skipping oversize message"},
      {{{"type", "TEXT_DELIVERY"}, {"session_id", sid}}, "[len=0] (len=0, round_id=None)"},  // no payload
  };
  for (const auto& b : bad) rig.service.send_json(b.frame);
  const auto good = delivery({{"refined_text", "Good push."}, {"round_id", "p-1"}}, sid);
  rig.service.send_json(good);
  rig.service.send_json(good);  // the same round again
  std::multiset<std::pair<std::string, bool>> answers;
  for (int i = 0; i < 2; ++i) {
    auto r = rig.service.wait_for_text("TEXT_DELIVERY_RESULT", 10s);
    ASSERT_TRUE(r);
    answers.emplace((*r)["payload"]["round_id"], (*r)["payload"]["delivery_success"]);
  }
  EXPECT_EQ(answers, (std::multiset<std::pair<std::string, bool>>{{"p-1", true}, {"p-1", false}}));
  EXPECT_FALSE(rig.service.wait_for_text("TEXT_DELIVERY_RESULT", 300ms)) << "a bad push was answered";

  EXPECT_EQ(rig.field_text(), "Good push.");
  for (const auto& b : bad) EXPECT_EQ(logs.count_containing(b.logged), 1) << b.logged;
  EXPECT_EQ(logs.count("TEXT_DELIVERY dropped: round p-1 was delivered already"), 1);
  EXPECT_EQ(rig.service.connections_accepted(), 1);
  EXPECT_TRUE(rig.app.streaming_client.get()->connected());
}

}  // namespace
}  // namespace qv::test
