// A microphone that fails in the middle of a recording, end to end on the
// simulated audio layer: capture initialisation, the loop, recovery.
#include <gtest/gtest.h>

#include "audio/mic_switching.hpp"
#include "audio/processing_loop.hpp"
#include "platform/sim/sim_audio.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAudioInput;
using platform::sim::SimMicSpec;

class Sink final : public events::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (event != "audio_level") events.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

class CountingSend final : public AudioSendPath {
 public:
  Result<SendOutcome> send_audio_chunk(const AudioChunk&) override {
    ++sent;
    return SendOutcome::Sent;
  }
  int sent = 0;
};

SimMicSpec speaking(std::string name) {
  SimMicSpec s;
  s.name = std::move(name);
  s.rate = 48000;
  s.channels = 2;
  s.signal = platform::sim::sine(300, 0.2f, 48000);
  return s;
}

struct MicFailure : ::testing::Test {
  SimAudioInput sim;
  AudioContext ctx{sim, sim};
  runtime::VirtualClock clock;
  state::AppState state{clock};
  Sink sink;
  CountingSend send;
  std::vector<std::string> aborted;
  std::function<bool()> live;  // the loop's recording still live; empty: always
  test::LogCapture logs;

  std::unique_ptr<AudioProcessingLoop> start(std::vector<config::MicPreference> prefs) {
    auto s = state.read_settings();
    s.mic_preferences = prefs;
    state.store_settings(s);
    runtime::OneShot<CaptureInitResult> slot;
    audio_capture_init(ctx, state, {prefs, {}, config::VoiceMode::Normal, {}}, slot);
    auto result = slot.try_take();
    EXPECT_TRUE(result && result->has_value());
    state.set_recording_state(state::RecordingState::Recording);
    ProcessingLoopDeps deps{state,
                            clock,
                            sink,
                            send,
                            loop_recovery(ctx, sink, state, false),
                            [this](const std::string& m) { aborted.push_back(m); },
                            [] { return std::unexpected(std::string("energy detector")); },
                            [this] { return !live || live(); }};
    return std::make_unique<AudioProcessingLoop>(std::move(deps), false, (*result)->receiver,
                                                 std::move((*result)->prefetched));
  }
  // A recording on "USB" with "Built-in" (the default) to fall back to.
  std::unique_ptr<AudioProcessingLoop> usb_recording_with_fallback() {
    sim.add_device(speaking("USB"));
    sim.add_device(speaking("Built-in"));
    sim.set_default("Built-in");
    return start({{"USB", true}, {config::kSystemDefaultDeviceId, true}});
  }
  // 40 ms of device time, then turns until the queue is empty. False once the loop ended.
  bool run_for(AudioProcessingLoop& loop, int chunks) {
    for (int i = 0; i < chunks; ++i) {
      sim.advance(40ms);
      clock.advance(40ms);
      bool empty = false;
      while (!empty) {
        if (!loop.turn([&](ChunkReceiver&) { empty = true; })) return false;
      }
    }
    return true;
  }
};

TEST_F(MicFailure, SwitchesToTheNextWorkingMicrophoneAndKeepsRecording) {
  sim.add_device(speaking("USB"));
  sim.add_device(speaking("Built-in"));
  sim.set_default("Built-in");
  auto loop = start({{"USB", true}, {config::kSystemDefaultDeviceId, true}});
  ASSERT_TRUE(run_for(*loop, 10));
  const int before = send.sent;
  ASSERT_GT(before, 0);

  sim.unplug("USB");
  ASSERT_TRUE(run_for(*loop, 10));
  EXPECT_GT(send.sent, before);  // audio kept flowing from the other microphone
  EXPECT_TRUE(aborted.empty());
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, "audio_device_auto_switched");
  EXPECT_EQ(sink.events[0].second.dump(), R"({"from":"USB","to":null,"reason":"runtime_stream_error"})");
  EXPECT_EQ(state.audio_capture.get()->device_name(), "Built-in");
}

TEST_F(MicFailure, WithoutAFallbackTheRecordingEndsWithTheMicrophoneMessage) {
  sim.add_device(speaking("Only"));
  sim.set_default("Only");
  auto loop = start({{config::kSystemDefaultDeviceId, true}});
  ASSERT_TRUE(run_for(*loop, 5));
  sim.unplug("Only");
  EXPECT_FALSE(run_for(*loop, 5));
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0],
            "The current microphone is unavailable and no fallback input device was found. Voice input has been "
            "stopped.");
  EXPECT_TRUE(logs.has(log::Level::Error,
                       "Runtime microphone recovery failed after stream error 'The requested device is no longer "
                       "available. For example, it has been unplugged.': No available microphone device"));
  EXPECT_EQ(sim.open_streams(), 0u);
}

TEST_F(MicFailure, LoopOfAnEndedRecordingStopsAndReleasesALateReplacement) {
  auto loop = usb_recording_with_fallback();
  ASSERT_TRUE(run_for(*loop, 5));

  // The recording ends while the replacement microphone opens (the turn and
  // the recovery found it live); a newer recording keeps the state at Recording.
  sim.unplug("USB");
  live = [calls = 0]() mutable { return calls++ < 2; };
  EXPECT_FALSE(run_for(*loop, 5));
  auto held = state.audio_capture.get();
  EXPECT_FALSE(held && held->device_name() == "Built-in") << "the late replacement was published";
  EXPECT_TRUE(aborted.empty());
  state.audio_capture.set(nullptr);
  EXPECT_EQ(sim.open_streams(), 0u);

  // A loop whose recording is over ends even though the state says Recording.
  auto again = start({{config::kSystemDefaultDeviceId, true}});
  live = [] { return false; };
  EXPECT_FALSE(run_for(*again, 1));
}

// The recording ended between the loop's check and its look at the audio
// (whatever ended it closed the microphone): no other microphone opens.
TEST_F(MicFailure, MicrophoneClosedByTheRecordingsEndIsNotReplaced) {
  auto loop = usb_recording_with_fallback();
  ASSERT_TRUE(run_for(*loop, 5));
  sim.unplug("USB");
  live = [calls = 0]() mutable { return calls++ == 0; };
  EXPECT_FALSE(run_for(*loop, 5));
  for (const auto& e : sim.events()) EXPECT_NE(e, "open Built-in");
  EXPECT_TRUE(aborted.empty());
  EXPECT_TRUE(sink.events.empty());
  EXPECT_FALSE(logs.contains("runtime microphone recovery"));
}

}  // namespace
}  // namespace qv::audio
