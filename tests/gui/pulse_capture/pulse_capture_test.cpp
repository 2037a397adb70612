// Real capture through a private PulseAudio server: a null sink plays an
// espeak-ng sentence, a remapped source of its monitor is the microphone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/capture.hpp"
#include "audio/devices.hpp"
#include "audio/opus_encoder.hpp"
#include "audio/processing_loop.hpp"
#include "audio/processor.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "runtime/clock_time_source.hpp"
#include "runtime/real_clock.hpp"
#include "support/log_capture.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;

class PulseCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pulse_ = new test::PrivatePulse();
    if (!pulse_->started()) return;
    pulse_->pactl("load-module module-null-source source_name=quiet description=SilentMic");
    speech_ = pulse_->speak_to_file("Quiet voices carry across the room when everybody listens closely.", "speech.wav");
  }
  static void TearDownTestSuite() {
    delete pulse_;
    pulse_ = nullptr;
  }
  void SetUp() override {
    if (!pulse_->started()) GTEST_FAIL() << "the private PulseAudio server did not start";
  }

  static std::string pactl(const std::string& args) { return pulse_->pactl(args); }
  static void play_speech() { pulse_->play(speech_); }

  static inline test::PrivatePulse* pulse_ = nullptr;
  static inline std::string speech_;
};

TEST_F(PulseCapture, ListsMicrophonesWithTheDefaultFirstAndNoMonitors) {
  platform::linux_backend::PulseAudioInput input;
  auto devices = list_input_devices(input);
  ASSERT_TRUE(devices) << devices.error().message();
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].name, "VirtualMic");
  EXPECT_TRUE((*devices)[0].is_default);
  EXPECT_EQ((*devices)[0].max_channels, 1);
  EXPECT_EQ((*devices)[1].name, "SilentMic");
  EXPECT_FALSE((*devices)[1].is_default);

  pactl("set-default-source quiet");
  auto moved = list_input_devices(input);
  pactl("set-default-source vmic");
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[0].name, "SilentMic");
  EXPECT_TRUE((*moved)[0].is_default);
}

TEST_F(PulseCapture, CapturesSpokenAudioAsFortyMillisecondChunks) {
  platform::linux_backend::PulseAudioInput input;
  AudioCapture capture(input, runtime::system_time_source(), {});
  auto receiver = capture.start();
  ASSERT_TRUE(receiver) << receiver.error().message();
  EXPECT_EQ(capture.device_name(), "VirtualMic");
  const auto rate = capture.sample_rate();
  play_speech();

  AudioProcessor processor;
  std::size_t chunks = 0, loud = 0, resampled = 0;
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < deadline && loud < 25) {
    AudioChunk chunk;
    if (receiver->recv_for(chunk, 100ms) != RecvStatus::Chunk) continue;
    ++chunks;
    ASSERT_EQ(chunk.samples.size(), rate / 25);
    ASSERT_EQ(chunk.channels, 1);
    if (chunk.rms > 0.01f) ++loud;
    if (auto out = processor.process(chunk)) resampled += out->samples.size();
  }
  capture.stop();
  EXPECT_GE(loud, 25u) << "chunks=" << chunks;  // at least a second of speech arrived
  EXPECT_NEAR(double(resampled), double(chunks) * 640.0, 2.0);
}

TEST_F(PulseCapture, AVanishedSourceFailsTheStream) {
  const auto module = pactl("load-module module-remap-source master=spk.monitor source_name=usb channels=1 "
                            "source_properties=device.description=UsbMic");
  ASSERT_FALSE(module.empty());
  platform::linux_backend::PulseAudioInput input;
  AudioCapture capture(input, runtime::system_time_source(), {});
  capture.set_device_name("UsbMic");
  ASSERT_TRUE(capture.start());
  pactl("unload-module " + module);
  std::optional<std::string> error;
  for (int i = 0; i < 200 && !error; ++i) {
    std::this_thread::sleep_for(10ms);
    error = capture.take_stream_error();
  }
  EXPECT_EQ(error, "Entity killed");
  EXPECT_FALSE(capture.is_recording());
}

// The send path of this test: Opus-encodes what the loop accepts.
class OpusSendPath final : public AudioSendPath {
 public:
  explicit OpusSendPath(OpusEncoder encoder) : encoder_(std::move(encoder)) {}
  Result<SendOutcome> send_audio_chunk(const AudioChunk& chunk) override {
    std::lock_guard lock(mutex_);
    auto encoded = encoder_.encode(chunk.samples);
    if (!encoded) return std::unexpected(encoded.error());
    for (auto& p : *encoded) packets_.push_back(std::move(p));
    return SendOutcome::Sent;
  }
  std::size_t packets() const {
    std::lock_guard lock(mutex_);
    return packets_.size();
  }

 private:
  mutable std::mutex mutex_;
  OpusEncoder encoder_;
  std::vector<OpusPacket> packets_;
};

class NullSink final : public events::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

TEST_F(PulseCapture, ProcessingLoopHandsOpusPacketsToTheSendPath) {
  runtime::RealClock clock;
  runtime::ClockTimeSource time(clock);
  platform::linux_backend::PulseAudioInput input;
  state::AppState state(clock);
  NullSink sink;
  auto encoder = OpusEncoder::create({});
  ASSERT_TRUE(encoder);
  OpusSendPath send(std::move(*encoder));

  auto capture = std::make_shared<AudioCapture>(input, time, CaptureParams{});
  auto receiver = capture->start();
  ASSERT_TRUE(receiver) << receiver.error().message();
  state.audio_capture.set(capture);
  state.audio_processor.set(std::make_shared<AudioProcessor>());
  state.set_recording_state(state::RecordingState::Recording);
  ProcessingLoopDeps deps{state, clock, sink, send,
                          [](const std::string&) { return std::unexpected(std::string("no fallback")); },
                          [](const std::string&) {}, silero_model_loader(), {}};
  AudioProcessingLoop loop(std::move(deps), false, *receiver, {});
  play_speech();
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (send.packets() < 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    state.set_recording_state(state::RecordingState::Processing);
  });
  loop.run();
  stopper.join();
  capture->stop();
  EXPECT_GE(send.packets(), 50u);  // a second of speech as 20 ms Opus packets
  EXPECT_GT(loop.sent(), 0u);
}

}  // namespace
}  // namespace qv::audio
