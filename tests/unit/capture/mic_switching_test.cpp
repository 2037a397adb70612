#include <gtest/gtest.h>

#include <mutex>

#include "audio/mic_switching.hpp"
#include "audio/processor.hpp"
#include "audio/whisper_processor.hpp"
#include "platform/sim/sim_audio.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;
using config::MicPreference;
using platform::sim::SimAudioInput;
using platform::sim::SimMicSpec;

constexpr const char* kDefault = config::kSystemDefaultDeviceId;

class RecordingSink final : public events::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

SimMicSpec live_mic(std::string name, bool alive = true) {
  SimMicSpec s;
  s.name = std::move(name);
  s.rate = 48000;
  s.channels = 2;
  s.signal = alive ? platform::sim::sine(300, 0.1f, 48000) : platform::sim::silence();
  return s;
}

struct MicSwitching : ::testing::Test {
  SimAudioInput sim;
  AudioContext ctx{sim, sim};
  runtime::VirtualClock clock;
  state::AppState state{clock};
  RecordingSink sink;
  test::LogCapture logs;

  void set_prefs(std::vector<MicPreference> prefs) {
    auto s = state.read_settings();
    s.mic_preferences = std::move(prefs);
    state.store_settings(s);
  }
};

TEST_F(MicSwitching, CaptureInitPublishesCaptureProcessorAndWhisperStrategy) {
  sim.add_device(live_mic("Built-in"));
  sim.set_default("Built-in");
  struct Case { config::VoiceMode mode; std::optional<config::WhisperStrategy> strategy; std::optional<config::WhisperStrategy> built; };
  const Case cases[] = {
      {config::VoiceMode::Whisper, std::nullopt, config::WhisperStrategy::V2Spectral},
      {config::VoiceMode::Whisper, config::WhisperStrategy::V4SpectralDomain, config::WhisperStrategy::V4SpectralDomain},
      {config::VoiceMode::Normal, config::WhisperStrategy::V1Basic, std::nullopt},
  };
  for (const auto& c : cases) {
    runtime::OneShot<CaptureInitResult> slot;
    auto thread = start_audio_capture_init(ctx, state, {{{kDefault, true}}, {}, c.mode, c.strategy}, slot);
    ASSERT_TRUE(thread);
    thread->join();
    auto result = slot.try_take();
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->capture, nullptr);  // the capture went to AppState
    auto capture = state.audio_capture.get();
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->is_recording());
    auto processor = state.audio_processor.get();
    ASSERT_TRUE(processor);
    EXPECT_FALSE(processor->configured_rate());
    auto whisper = state.whisper_processor.get();
    EXPECT_EQ(whisper ? std::optional(whisper->kind()) : std::nullopt, c.built);
  }
  EXPECT_EQ(sim.open_streams(), 1u);  // each new capture replaced (and closed) the previous one
  EXPECT_TRUE(logs.has(log::Level::Info, "Whisper mode enabled - initializing processor with strategy: V2-Spectral"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Normal mode - no whisper processing"));
}

TEST_F(MicSwitching, CaptureInitAnswersTheErrorText) {
  runtime::OneShot<CaptureInitResult> slot;
  auto thread = start_audio_capture_init(ctx, state, {{{kDefault, true}}, {}, config::VoiceMode::Normal, {}}, slot);
  ASSERT_TRUE(thread);
  thread->join();
  auto result = slot.try_take();
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "No available microphone device");
  EXPECT_EQ(state.audio_capture.get(), nullptr);
}

TEST_F(MicSwitching, NotifyOnlyWhenTheDeviceDiffers) {
  struct Case { std::optional<std::string> from, to; bool emitted; } cases[] = {
      {std::nullopt, std::nullopt, false}, {"A", "A", false}, {std::nullopt, "B", true}, {"A", std::nullopt, true},
      {"A", "B", true}};
  for (const auto& c : cases) {
    RecordingSink s;
    notify_audio_device_auto_switched(s, c.from, c.to, "mic_self_check");
    ASSERT_EQ(s.events().size(), c.emitted ? 1u : 0u);
    if (c.emitted) {
      EXPECT_EQ(s.events()[0].first, "audio_device_auto_switched");
      EXPECT_EQ(s.events()[0].second.dump(),
                nlohmann::ordered_json({{"from", c.from ? nlohmann::ordered_json(*c.from) : nlohmann::ordered_json()},
                                        {"to", c.to ? nlohmann::ordered_json(*c.to) : nlohmann::ordered_json()},
                                        {"reason", "mic_self_check"}})
                    .dump());
    }
  }
  EXPECT_TRUE(logs.has(log::Level::Warn,
                       R"x(Auto-switched audio input device for current session only: reason=mic_self_check, from=Some("A"), to=Some("B"))x"));
}

// A microphone that fails mid-recording is replaced by the next working one,
// and the UI learns which device took over.
TEST_F(MicSwitching, StreamErrorMidRecordingSwitchesToTheNextWorkingMicrophone) {
  sim.add_device(live_mic("USB"));
  sim.add_device(live_mic("Built-in"));
  sim.set_default("Built-in");
  set_prefs({{"USB", true}, {kDefault, true}});
  runtime::OneShot<CaptureInitResult> slot;
  audio_capture_init(ctx, state, {state.read_settings().mic_preferences, {}, config::VoiceMode::Whisper, {}}, slot);
  ASSERT_TRUE(slot.try_take()->has_value());
  auto capture = state.audio_capture.get();
  EXPECT_EQ(capture->device_name(), "USB");
  auto whisper = state.whisper_processor.get();
  whisper->process(std::vector<float>(640, 0.01f));
  const float warmed_gain = whisper->gain_db();

  sim.unplug("USB");
  auto error = capture->take_stream_error();
  ASSERT_TRUE(error);
  capture.reset();
  RecoveryBudget budget;
  auto recovered = recover_microphone(ctx, sink, state, true, *error, budget);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(recovered->selected_device, std::nullopt);  // the system default candidate
  EXPECT_EQ(recovered->capture->device_name(), "Built-in");
  EXPECT_GT(recovered->chunks, 0u);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].second.dump(), R"({"from":"USB","to":null,"reason":"runtime_stream_error"})");
  EXPECT_NE(whisper->gain_db(), warmed_gain);  // the strategy was reset
  EXPECT_EQ(state.audio_capture.get(), nullptr);  // the caller stores the new capture
  EXPECT_TRUE(logs.contains("Attempting runtime microphone recovery after stream failure: prefs=[MicPreference { "
                            "device_id: \"USB\", enabled: true }, MicPreference { device_id: \"__system_default__\", "
                            "enabled: true }], error=The requested device is no longer available."));
}

TEST_F(MicSwitching, RecoveryWithOnlyTheSystemDefaultReportsFromNull) {
  sim.add_device(live_mic("Only"));
  set_prefs({{kDefault, true}});  // there is no default device: the probe finds "Only"
  RecoveryBudget budget;
  auto recovered = recover_microphone(ctx, sink, state, false, "gone", budget);
  ASSERT_TRUE(recovered);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].second.dump(), R"({"from":null,"to":"Only","reason":"runtime_stream_error"})");
}

TEST_F(MicSwitching, NoWorkingMicrophoneEndsRecoveryWithTheError) {
  set_prefs({{kDefault, true}});
  RecoveryBudget budget;
  auto recovered = recover_microphone(ctx, sink, state, false, "gone", budget);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error(), "No available microphone device");
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(MicSwitching, RecoveryIsBounded) {
  // A device that opens and fails again at once must not be reopened forever.
  auto flaky = live_mic("Flaky");
  flaky.fail_after_frames = 480;
  sim.add_device(flaky);
  sim.set_default("Flaky");
  set_prefs({{kDefault, true}});
  RecoveryBudget budget(3, 10s);
  int recoveries = 0;
  for (int i = 0; i < 10; ++i) {
    auto r = recover_microphone(ctx, sink, state, false, "failed", budget);
    if (!r) {
      EXPECT_EQ(r.error(), kRecoveryExhausted);
      break;
    }
    ++recoveries;
    state.audio_capture.set(r->capture);
  }
  EXPECT_EQ(recoveries, 3);
  EXPECT_EQ(sim.open_streams(), 0u);
  // Once the window has passed, recovery is allowed again.
  sim.advance(10s);
  EXPECT_TRUE(budget.try_consume(sim.now()));
}

}  // namespace
}  // namespace qv::audio
