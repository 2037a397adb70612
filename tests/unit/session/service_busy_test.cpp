// A busy service during a recording: what a notice does by its round and the
// session's state, and that a stop already waiting delivers the text it has.
#include "recording_rig.hpp"
#include "session/service_busy.hpp"

namespace qv::session {
namespace {

TEST(ServiceBusyRules, TheNoticesRoundAndTheStateDecide) {
  using V = BusyVerdict;
  struct Case {
    std::optional<std::string_view> notice, live;
    RecordingState state;
    BusyVerdict want;
  };
  const Case cases[] = {
      {"r1", "r1", RecordingState::Recording, V::EndLive},
      {"r1", "r1", RecordingState::Locked, V::EndLive},
      {"r1", "r1", RecordingState::Processing, V::TakeText},
      {"r1", "r1", RecordingState::Injecting, V::NotifyOnly},
      // An earlier round's notice never touches another recording...
      {"r0", "r1", RecordingState::Recording, V::Stale},
      {"r0", "r1", RecordingState::Processing, V::Stale},
      {"r0", std::nullopt, RecordingState::Pending, V::Stale},
      // ...and with nothing live the UI is still told the service is busy.
      {"r1", std::nullopt, RecordingState::Idle, V::NotifyOnly},
      // Without a round the notice is for whatever still records.
      {std::nullopt, "r1", RecordingState::Recording, V::EndLive},
      {"", std::nullopt, RecordingState::Locked, V::EndLive},
      {std::nullopt, "r1", RecordingState::Processing, V::NotifyOnly},
      {std::nullopt, std::nullopt, RecordingState::Idle, V::NotifyOnly},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_busy(c.notice, c.live, c.state), c.want)
        << c.notice.value_or("<none>") << " / " << c.live.value_or("<none>") << " / " << state::to_string(c.state);
  }
}

protocol::TranscriptionResult busy(std::optional<std::string> round) {
  protocol::TranscriptionResult r;
  r.asr_event_type = "SERVICE_BUSY";
  r.text = "All recognisers are busy";
  r.round_id = std::move(round);
  return r;
}

TEST_F(RecordingFlowTest, BusyNoticeWhileTheStopWaitsDeliversTheTextSoFar) {
  ASSERT_TRUE(start());
  mark_audio_sent(6);
  deliver("Hello wor", false, false);
  on_tick = [&](int t) {
    if (t == 300) handle_service_busy(deps, busy(ctl.live_round()));
  };
  const auto began = clock.now_steady();
  EXPECT_EQ(stop(), "Hello wor");
  EXPECT_LT(clock.now_steady() - began, std::chrono::seconds(1)) << "the stop waited on";
  EXPECT_EQ(desktop.typed, std::vector<std::string>{"Hello wor"});
  EXPECT_EQ(sink.events().back().payload, "Hello wor");
  expect_all_released();
}

TEST_F(RecordingFlowTest, BusyNoticeWithoutARoundEndsTheLiveRecording) {
  ASSERT_TRUE(start());
  handle_service_busy(deps, busy(std::nullopt));
  EXPECT_EQ(sink.events().back().name, "recording_stopped");
  EXPECT_EQ(sink.events().back().payload, "");
  EXPECT_FALSE(overlay.visible);
  expect_all_released();

  // Nothing records now: a second notice only tells the UI.
  const auto before = sink.events().size();
  handle_service_busy(deps, busy(std::nullopt));
  ASSERT_EQ(sink.events().size(), before + 1);
  EXPECT_EQ(sink.events().back().name, "service_busy");
}

}  // namespace
}  // namespace qv::session
