// The persistent connection under the assembled voice input, in virtual time:
// a hold-locked recording of three minutes keeps the connection the manager
// published to its end, its text is typed, and the manager connects afresh
// after it. A desktop query stuck in an application that stopped answering
// holds up neither the heartbeat nor a mouse press.
#include <gtest/gtest.h>

#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

// Moves virtual time on from its own thread, `step` per real millisecond or
// so: about real time while sockets and the service have to answer, much
// faster while the test only waits.
class Ticker {
 public:
  explicit Ticker(runtime::VirtualClock& clock)
      : clock_(clock), thread_([this] {
          while (running_) {
            clock_.advance(std::chrono::milliseconds(step_ms.load()));
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~Ticker() {
    running_ = false;
    thread_.join();
  }
  std::atomic<int> step_ms{1};

 private:
  runtime::VirtualClock& clock_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

template <class Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A rig on `clock` whose microphone says `speech` and whose service answers `transcript`.
VoiceRigOptions rig_on(runtime::VirtualClock& clock, const TempDir& dir, const char* speech, const char* transcript) {
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), speech);
  o.service.transcript_on_stop = transcript;
  o.clock = &clock;
  return o;
}

TEST(PersistentConnection, AThreeMinuteLockedRecordingKeepsItsConnectionAndItsTextIsTyped) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  runtime::VirtualClock clock;
  VoiceRigOptions o = rig_on(clock, dir, "A long dictation that goes on and on.", "Three minutes of dictation.");
  o.service.ping_every = 100ms;  // real time: the connection never looks stale
  VoiceRig rig(o);
  auto s = rig.app.read_settings();
  s.trigger_silence_timeout = 0;
  rig.app.store_settings(s);
  Ticker ticker(clock);
  auto published = [&] {
    auto c = rig.app.streaming_client.get();
    return c && c->is_session_ready();
  };

  ASSERT_TRUE(rig.voice->start_connection_manager());
  ASSERT_TRUE(within(20s, published));
  const auto persistent = *rig.app.streaming_client.get();

  ticker.step_ms = 5;  // through the activation delay and the 5 s lock threshold
  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(within(20s, [&] { return rig.app.get_recording_state() == RecordingState::Locked; }));
  rig.voice->triggers().release("mouse");
  ASSERT_TRUE(rig.wait_packets(5, 20s)) << "speech did not reach the service";

  const auto locked_at = clock.now_steady();
  ticker.step_ms = 100;
  ASSERT_TRUE(within(60s, [&] { return clock.now_steady() - locked_at >= 180s; }));
  ticker.step_ms = 1;
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Locked);
  EXPECT_TRUE(persistent.connected());
  EXPECT_TRUE(rig.app.streaming_client.get()->same_connection(persistent));
  EXPECT_EQ(rig.service.connections_accepted(), 1);

  rig.voice->triggers().press("mouse");  // a tap ends the locked recording
  rig.voice->triggers().release("mouse");
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Three minutes of dictation.");
  EXPECT_TRUE(rig.all_released());
  const auto stop = rig.service.wait_for_text("STOP_MIC", 1s);
  ASSERT_TRUE(stop);
  for (const auto& f : rig.service.frames()) {
    EXPECT_EQ(f.connection, 1) << "the recording used another connection";
    if (!f.binary && f.data.find("\"STOP_MIC\"") != std::string::npos) break;
  }

  // The manager takes its connection back and connects afresh.
  ticker.step_ms = 5;
  ASSERT_TRUE(within(20s, [&] { return rig.service.connections_accepted() == 2 && published(); }));
  EXPECT_FALSE(persistent.connected());
}

int frames_of(const FakeService& service, std::string_view type) { return service.text_frames(type); }

TEST(PersistentConnection, AStuckDesktopQueryHoldsUpNeitherTheHeartbeatNorAMousePress) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  runtime::VirtualClock clock;
  // The service sends nothing but the text.
  VoiceRig rig(rig_on(clock, dir, "Dictating into a window that hangs.", "Typed."));
  auto s = rig.app.read_settings();
  s.trigger_min_recording_duration = 0;
  s.trigger_lock_threshold = 0;
  s.capture_input_context = true;
  s.voice_input_animation_mode = config::VoiceInputAnimationMode::MultiLine;
  rig.app.store_settings(s);
  Ticker ticker(clock);
  auto published = [&] {
    auto c = rig.app.streaming_client.get();
    return c && c->is_session_ready();
  };
  auto hold = [&](const char* button) {
    rig.voice->triggers().press(button);
    return within(20s, [&] { return rig.app.get_recording_state() == RecordingState::Recording; }) &&
           rig.wait_packets(5, 20s);
  };

  ASSERT_TRUE(rig.voice->start_connection_manager());
  ASSERT_TRUE(within(20s, published));
  ASSERT_TRUE(hold("mouse"));
  // From here on the target answers no accessibility query: the field read
  // for corrections and the caret for the fly stay stuck in it.
  rig.probe.hold_accessibility();
  rig.voice->triggers().release("mouse");
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Typed.");
  ASSERT_TRUE(within(20s, [&] { return rig.probe.held_calls() == 2; })) << rig.probe.held_calls();

  // The manager connects afresh and its heartbeat, in virtual time, finds the
  // silent connection stale while both queries are still stuck.
  ticker.step_ms = 100;
  ASSERT_TRUE(within(20s, [&] { return logs.count_containing("Heartbeat monitor started") == 2 && published(); }));
  ASSERT_TRUE(within(20s, [&] { return logs.contains("Connection stale — no server message for >45s"); }));
  ticker.step_ms = 1;
  EXPECT_EQ(rig.probe.held_calls(), 2);

  // A mouse press records at once, its own context query stuck as well.
  ASSERT_TRUE(hold("mouse"));
  EXPECT_TRUE(within(20s, [&] { return frames_of(rig.service, "START_MIC") == 2; }));
  EXPECT_TRUE(within(20s, [&] { return rig.probe.held_calls() == 3; })) << rig.probe.held_calls();
  rig.voice->triggers().release("mouse");
  EXPECT_TRUE(within(20s, [&] { return frames_of(rig.service, "STOP_MIC") == 2; }));

  rig.probe.release_accessibility();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Typed.Typed.");
  EXPECT_TRUE(rig.all_released());
  EXPECT_TRUE(rig.probe.forbidden_calls().empty());
}

}  // namespace
}  // namespace qv::test
