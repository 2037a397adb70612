// Where a recording's audio ends on the assembled voice input: nothing more
// once the service withdrew the token (on the recording's own connection and
// on the manager's), and a cancel's STOP_MIC behind all of its audio.
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/received_rounds.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace round_audio_end {

using namespace std::chrono_literals;
using state::RecordingState;

VoiceRigOptions speaking(const TempDir& dir) {
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), "Words keep coming while the service changes its mind.");
  o.service.transcript_on_stop = "Never sent.";
  return o;
}

struct Carrier {
  const char* id;
  bool persistent;  // the connection manager's connection, else the recording's own
};
void PrintTo(const Carrier& c, std::ostream* os) { *os << c.id; }

class WithdrawnTokenMidRecording : public ::testing::TestWithParam<Carrier> {
 protected:
  void SetUp() override {
    if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  }
  LogCapture logs;
  TempDir dir;
};

TEST_P(WithdrawnTokenMidRecording, NoAudioFollowsTheWithdrawalAndTheTextSoFarIsTyped) {
  VoiceRig rig(speaking(dir));
  if (GetParam().persistent) {
    ASSERT_TRUE(rig.voice->start_connection_manager());
    ASSERT_TRUE(test::eventually([&] {
      auto c = rig.app.streaming_client.get();
      return c && c->is_session_ready();
    }, 10s));
  }
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  ASSERT_TRUE(rig.wait_packets(5, 20s)) << "speech did not reach the service";
  EXPECT_EQ(rig.service.connections_accepted(), 1);
  rig.service.send_json({{"type", "ASR_PARTIAL"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"text", "So far"}, {"is_final", false}, {"round_id", *rig.service.current_round()}}}});
  ASSERT_TRUE(test::eventually([&] { return rig.app.snapshot().transcription_text == "So far"; }, 5s));

  rig.service.send_json({{"type", "ERROR"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"code", 401}, {"message", "token revoked"}}}});
  ASSERT_TRUE(rig.wait_event("auth_token_invalid", 5s));
  ASSERT_TRUE(ping_barrier(rig.service));
  const auto at_withdrawal = binary_frames(rig.service);
  // The microphone goes on: another 1.5 s of speech reaches the loop.
  const auto heard = rig.mic.now();
  ASSERT_TRUE(test::eventually([&] { return rig.mic.now() - heard > 1500ms; }, 10s));
  ASSERT_TRUE(ping_barrier(rig.service));
  EXPECT_EQ(binary_frames(rig.service), at_withdrawal) << "audio went out after the token was withdrawn";
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Recording);

  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "So far");
  EXPECT_EQ(binary_frames(rig.service), at_withdrawal);
  EXPECT_TRUE(rig.all_released());
}

INSTANTIATE_TEST_SUITE_P(Table, WithdrawnTokenMidRecording,
                         ::testing::Values(Carrier{"OwnConnection", false}, Carrier{"ManagersConnection", true}),
                         [](const ::testing::TestParamInfo<Carrier>& i) { return std::string(i.param.id); });

// Cancels while the processing loop is sending: each discard's STOP_MIC
// counts and follows every frame of its round.
TEST(CancelWhileSending, StopMicFollowsAndCountsAllOfItsRoundsAudio) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRig rig(speaking(dir));
  constexpr int kRounds = 3;
  auto count = [&](const std::string& name) {
    int n = 0;
    for (const auto& e : rig.events.names()) n += e == name;
    return n;
  };
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    rig.voice->triggers().press("mouse");
    ASSERT_TRUE(test::eventually([&] {
      const auto rounds = received_rounds(rig.service.frames());
      return static_cast<int>(rounds.size()) == round && rounds.back().audio_before_stop >= 5;
    }, 20s)) << "speech did not reach the service";
    rig.voice->triggers().cancel("mouse");
    ASSERT_TRUE(test::eventually([&] { return count("recording_discarded") == round; }, 5s));
    ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 10s));
    ASSERT_TRUE(test::eventually([&] { return logs.count_containing("Audio processing loop ended") == round; }, 10s));
    rig.voice->triggers().release("mouse");
  }
  ASSERT_TRUE(ping_barrier(rig.service));
  const auto rounds = received_rounds(rig.service.frames());
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const auto& r : rounds) {
    ASSERT_TRUE(r.stop_seq) << "a discard sent no STOP_MIC";
    EXPECT_EQ(*r.stop_seq, r.audio_before_stop);
    EXPECT_EQ(r.audio_after_stop, 0);
  }
  EXPECT_TRUE(rig.all_released());
}

}  // namespace round_audio_end
}  // namespace qv::test
