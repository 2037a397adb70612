#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "audio/processing_loop.hpp"
#include "audio/processor.hpp"
#include "audio/vad_model.hpp"
#include "audio/vad_selection.hpp"
#include "audio/whisper_processor.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;

class RecordingSink final : public events::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    events.emplace_back(std::string(event), payload);
  }
  std::vector<nlohmann::ordered_json> named(const std::string& name) const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [n, p] : events)
      if (n == name) out.push_back(p);
    return out;
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

// A send path whose answers the test scripts; records what was accepted.
class ScriptedSendPath final : public AudioSendPath {
 public:
  Result<SendOutcome> send_audio_chunk(const AudioChunk& chunk) override {
    ++calls;
    if (fail) return fail_with(AppError::system("socket closed"));
    if (outcome == SendOutcome::Sent) accepted.push_back(chunk);
    return outcome;
  }
  static Result<SendOutcome> fail_with(AppError e) { return std::unexpected(std::move(e)); }
  SendOutcome outcome = SendOutcome::Sent;
  bool fail = false;
  int calls = 0;
  std::vector<AudioChunk> accepted;
};

// 40 ms of 48 kHz stereo: a 300 Hz tone of `amp`, or silence.
AudioChunk stereo_chunk(float amp, std::uint64_t ts, std::uint64_t index) {
  AudioChunk c;
  c.samples.resize(3840);
  for (std::size_t f = 0; f < 1920; ++f) {
    const float v = amp * std::sin(2.0f * std::numbers::pi_v<float> * 300.0f * float(index * 1920 + f) / 48000.0f);
    c.samples[2 * f] = c.samples[2 * f + 1] = v;
  }
  c.timestamp_ms = ts;
  c.sample_rate = 48000;
  c.channels = 2;
  c.rms = compute_rms(c.samples);
  c.above_threshold = c.rms > 0.01f;
  return c;
}

struct LoopFixture : ::testing::Test {
  runtime::VirtualClock clock;
  state::AppState state{clock};
  RecordingSink sink;
  ScriptedSendPath send;
  test::LogCapture logs;
  ChunkChannel channel = make_chunk_channel();
  std::vector<std::string> aborted;
  std::function<std::expected<MicSelfCheckResult, std::string>(const std::string&)> recover =
      [](const std::string&) { return std::unexpected(std::string("No available microphone device")); };
  VadModelLoader load_model = [] { return std::unexpected(std::string("no model in unit tests")); };
  std::uint64_t index = 0;

  void SetUp() override {
    state.set_recording_state(state::RecordingState::Recording);
    state.audio_processor.set(std::make_shared<AudioProcessor>());
  }

  std::unique_ptr<AudioProcessingLoop> make(bool whisper, std::vector<AudioChunk> prefetched = {}) {
    ProcessingLoopDeps deps{state,
                            clock,
                            sink,
                            send,
                            [this](const std::string& e) { return recover(e); },
                            [this](const std::string& m) { aborted.push_back(m); },
                            load_model,
                            {}};
    return std::make_unique<AudioProcessingLoop>(std::move(deps), whisper, channel.receiver, std::move(prefetched));
  }
  // Queues one 40 ms chunk, advances the clock by 40 ms and runs one turn.
  bool feed(AudioProcessingLoop& loop, float amp) {
    channel.sender->try_send(stereo_chunk(amp, index * 40, index));
    ++index;
    clock.advance(40ms);
    return loop.turn([](ChunkReceiver&) {});
  }
};

TEST_F(LoopFixture, SpeechIsResampledGatedAndSent) {
  auto loop = make(false);
  for (int i = 0; i < 10; ++i) feed(*loop, 0.0f);
  EXPECT_EQ(send.accepted.size(), 0u);
  for (int i = 0; i < 25; ++i) feed(*loop, 0.2f);
  ASSERT_GT(send.accepted.size(), 0u);
  for (const auto& c : send.accepted) {
    EXPECT_EQ(c.sample_rate, 16000u);
    EXPECT_EQ(c.channels, 1);
    EXPECT_EQ(c.samples.size(), 320u);  // one 20 ms VAD frame per chunk sent
  }
  // Pre-speech frames go out with the start of speech: more frames than the
  // speech alone produced.
  EXPECT_GT(send.accepted.size(), 25u * 2u - 2u);
  EXPECT_EQ(loop->bytes(), 2u * 320u * send.accepted.size());
  EXPECT_TRUE(logs.has(log::Level::Info, "Started sending audio to WebSocket (VAD active, sample_rate=16000)"));
  EXPECT_TRUE(logs.has(log::Level::Info, "First processed chunk: samples=640, sample_rate=16000"));
}

TEST_F(LoopFixture, LevelEventsAreThrottledAndScaled) {
  auto loop = make(false);
  channel.sender->try_send(stereo_chunk(0.03f * std::numbers::sqrt2_v<float>, 0, 0));  // rms 0.03
  channel.sender->try_send(stereo_chunk(0.0f, 20, 1));
  clock.advance(20ms);
  loop->turn([](ChunkReceiver&) {});
  clock.advance(20ms);
  loop->turn([](ChunkReceiver&) {});  // 20 ms later: no event
  auto levels = sink.named("audio_level");
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_NEAR(levels[0]["level"].get<double>(), 0.6, 1e-3);
  clock.advance(40ms);
  feed(*loop, 0.0f);
  levels = sink.named("audio_level");
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[1]["level"].get<double>(), 0.01, 1e-6);
  EXPECT_TRUE(state.last_voice_at.get().has_value());  // rms 0.03 counted as voice activity
}

TEST_F(LoopFixture, AudioWaitsForTheServiceAndGoesOutOldestFirst) {
  auto loop = make(false);
  send.outcome = SendOutcome::WaitingForServer;
  for (int i = 0; i < 20; ++i) feed(*loop, 0.2f);
  const auto held = loop->pre_ready_size();
  ASSERT_GT(held, 30u);
  EXPECT_EQ(loop->sent(), 0u);
  send.outcome = SendOutcome::Sent;
  feed(*loop, 0.2f);
  EXPECT_EQ(loop->pre_ready_size(), 0u);
  ASSERT_GE(send.accepted.size(), held + 2);
  // Frames carry the timestamp of the chunk they came from: non-decreasing order.
  for (std::size_t i = 1; i < send.accepted.size(); ++i)
    EXPECT_LE(send.accepted[i - 1].timestamp_ms, send.accepted[i].timestamp_ms);
}

TEST(PreReadyQueue, HundredTwentyFirstDropsTheOldest) {
  std::deque<AudioChunk> q;
  for (std::uint64_t i = 0; i < 121; ++i) push_pending_chunk(q, AudioChunk{{}, i});
  ASSERT_EQ(q.size(), 120u);
  EXPECT_EQ(q.front().timestamp_ms, 1u);
  EXPECT_EQ(q.back().timestamp_ms, 120u);
}

TEST_F(LoopFixture, TenthConsecutiveSendFailureReportsTheConnectionOnce) {
  auto loop = make(false);
  send.fail = true;
  for (int i = 0; i < 30 && send.calls < 12; ++i) feed(*loop, 0.2f);
  ASSERT_GE(send.calls, 12);
  EXPECT_EQ(sink.named("recording_error").size(), 1u);
  EXPECT_EQ(sink.named("recording_error")[0].dump(), R"({"message":"Connection lost to server"})");
  EXPECT_EQ(logs.count("Too many consecutive send failures — connection likely dead"), 1);
}

TEST_F(LoopFixture, HeldAudioThatKeepsFailingReportsTheConnectionOnce) {
  auto loop = make(false);
  send.outcome = SendOutcome::WaitingForServer;
  for (int i = 0; i < 5; ++i) feed(*loop, 0.2f);
  ASSERT_GT(loop->pre_ready_size(), 0u);
  send.fail = true;  // the service was ready, then every send of the held audio fails
  for (int i = 0; i < 30 && send.calls < 40; ++i) feed(*loop, 0.2f);
  EXPECT_EQ(sink.named("recording_error").size(), 1u);
  EXPECT_EQ(logs.count("Too many consecutive send failures — connection likely dead"), 1);
}

TEST_F(LoopFixture, SilenceRequestsAutoStopOnceAfterEightSeconds) {
  auto loop = make(false);
  for (int i = 0; i < 250; ++i) feed(*loop, 0.0f);  // 10 s
  auto stops = sink.named("auto_stop_silence");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0]["had_voice"], false);
  EXPECT_EQ(stops[0]["chunks_sent"], 0);
  EXPECT_GE(stops[0]["silence_ms"].get<int>(), 8000);
  EXPECT_LT(stops[0]["silence_ms"].get<int>(), 8040);
}

TEST_F(LoopFixture, WhisperModeSilentRoomWarnsOnceThenLoudSpeechForcesPassthrough) {
  state.whisper_processor.set(std::make_shared<WhisperProcessor>(config::WhisperStrategy::None));
  auto loop = make(true);
  for (int i = 0; i < 50; ++i) feed(*loop, 0.0f);  // 2 s of silence
  ASSERT_EQ(sink.named("recording_warning").size(), 1u);
  EXPECT_EQ(sink.named("recording_warning")[0]["code"], "SILENT_INPUT");
  EXPECT_EQ(send.accepted.size(), 0u);
  EXPECT_FALSE(loop->whisper_fallback());
  // Sustained input the whisper detector does not accept as speech (a steady
  // loud tone after the warm-up) switches to passthrough once 350 ms of activity is seen.
  for (int i = 0; i < 12 && !loop->whisper_fallback(); ++i) feed(*loop, 0.02f);
  if (loop->whisper_fallback()) {
    const auto before = send.accepted.size();
    feed(*loop, 0.02f);
    ASSERT_EQ(send.accepted.size(), before + 1);
    EXPECT_EQ(send.accepted.back().samples.size(), 640u);  // whole chunks, no VAD
  } else {
    EXPECT_GT(send.accepted.size(), 0u);  // the detector took it as speech instead
  }
  EXPECT_EQ(sink.named("recording_warning").size(), 1u);
}

TEST_F(LoopFixture, StoppingTheRecordingEndsTheLoopWithinOneTurn) {
  auto loop = make(false);
  EXPECT_TRUE(feed(*loop, 0.0f));
  state.set_recording_state(state::RecordingState::Processing);
  EXPECT_FALSE(loop->turn([](ChunkReceiver&) {}));
}

TEST_F(LoopFixture, DisconnectedQueueWithoutFallbackAbortsWithTheMicrophoneMessage) {
  auto loop = make(false);
  feed(*loop, 0.2f);
  channel.sender.reset();  // the stream went away
  EXPECT_FALSE(loop->turn([](ChunkReceiver&) {}));
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0],
            "The current microphone is unavailable and no fallback input device was found. Voice input has been "
            "stopped.");
  EXPECT_TRUE(logs.has(log::Level::Error,
                       "Runtime microphone recovery failed after channel disconnect 'Audio input stream disconnected "
                       "unexpectedly': No available microphone device"));
}

TEST_F(LoopFixture, RecoveredMicrophoneKeepsTheRecordingGoing) {
  auto loop = make(false);
  feed(*loop, 0.2f);
  auto replacement = make_chunk_channel();
  recover = [&](const std::string&) -> std::expected<MicSelfCheckResult, std::string> {
    MicSelfCheckResult r;
    r.receiver = replacement.receiver;
    r.prefetched.push_back(stereo_chunk(0.2f, 500, 3));
    return r;
  };
  channel.sender.reset();
  EXPECT_TRUE(loop->turn([](ChunkReceiver&) {}));
  const auto received = loop->received();
  EXPECT_TRUE(loop->turn([](ChunkReceiver&) {}));  // the prefetched chunk of the new microphone
  EXPECT_EQ(loop->received(), received + 1);
  EXPECT_TRUE(aborted.empty());
}

// A voice-activity model that answers from a script, by frame number (0-based).
class ScriptedModel final : public VadModel {
 public:
  using Script = std::function<std::expected<float, std::string>(int frame)>;
  ScriptedModel(Script script, int& calls) : script_(std::move(script)), calls_(calls) {}
  std::expected<float, std::string> infer(std::span<const float>) override { return script_(calls_++); }
  void reset() override {}
  std::size_t frame_samples() const override { return 512; }

 private:
  Script script_;
  int& calls_;
};

struct ModelCase {
  const char* id;
  ScriptedModel::Script script;
  float amp;  // of the 40 ms chunks fed, 40 of them
  bool sends;
  std::size_t no_speech_warnings;
  int model_calls;  // -1: one per frame
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.id; }

class ModelPaths : public LoopFixture, public ::testing::WithParamInterface<ModelCase> {};

const ModelCase kModelCases[] = {
    {"ModelRejectingSustainedInputWarnsOnce", [](int) { return 0.0f; }, 0.2f, false, 1, -1},
    {"ModelAcceptingSpeechSendsWithoutWarning", [](int) { return 0.9f; }, 0.2f, true, 0, -1},
    {"QuietRoomGivesNoWarning", [](int) { return 0.0f; }, 0.0f, false, 0, -1},
    // From the failure on, the energy detector judges every frame; the model
    // is not asked again.
    {"ModelFailingMidRecordingHandsOverToTheEnergyDetector",
     [](int frame) -> std::expected<float, std::string> {
       if (frame < 5) return 0.0f;
       return std::unexpected(std::string("inference exploded"));
     },
     0.2f, true, 0, 6},
};

TEST_P(ModelPaths, NormalModeWithTheModel) {
  const ModelCase& c = GetParam();
  int calls = 0;
  load_model = [&] { return LoadedVadModel{std::make_unique<ScriptedModel>(c.script, calls), "scripted"}; };
  auto loop = make(false);
  for (int i = 0; i < 40; ++i) feed(*loop, c.amp);  // 1.6 s
  EXPECT_EQ(!send.accepted.empty(), c.sends);
  std::size_t warnings = 0;
  for (const auto& w : sink.named("recording_warning")) {
    EXPECT_EQ(w["code"], "NO_VALID_SPEECH");
    EXPECT_EQ(w["message"], "Input activity detected, but no valid speech was recognized. Audio was not sent.");
    ++warnings;
  }
  EXPECT_EQ(warnings, c.no_speech_warnings);
  EXPECT_EQ(logs.count_containing("Normal mode VAD blocked sustained input"), static_cast<int>(c.no_speech_warnings));
  // 40 chunks of 640 samples in frames of 512.
  EXPECT_EQ(calls, c.model_calls < 0 ? 40 * 640 / 512 : c.model_calls);
  const bool failed = c.model_calls >= 0;
  EXPECT_EQ(logs.count("Silero inference failed, fallback to energy VAD for this session: inference exploded"),
            failed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ModelPaths, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.id); });

TEST(MicUnavailableMessage, ChineseOnlyForExactlyZh) {
  EXPECT_EQ(mic_unavailable_message("zh"), "当前录音设备不可用，且未找到可切换的输入设备，已停止语音输入。");
  EXPECT_EQ(mic_unavailable_message("zh-CN").substr(0, 11), "The current");
}

}  // namespace
}  // namespace qv::audio
