// A simulated microphone fed from an espeak-ng WAV, captured and run through
// the processing loop: the sentence's speech reaches the send path.
#include <gtest/gtest.h>

#include "audio/capture.hpp"
#include "audio/processing_loop.hpp"
#include "audio/processor.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/wav_source.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;

class NoEvents final : public events::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};
class Collect final : public AudioSendPath {
 public:
  Result<SendOutcome> send_audio_chunk(const AudioChunk& c) override {
    samples += c.samples.size();
    return SendOutcome::Sent;
  }
  std::size_t samples = 0;
};

TEST(WavMicrophone, RejectsWhatItCannotRead) {
  test::TempDir dir;
  test::write_file(dir / "bad.wav", "RIFF....WAVEjunk");
  EXPECT_FALSE(platform::sim::load_wav(dir / "bad.wav"));
  EXPECT_FALSE(platform::sim::load_wav(dir / "missing.wav"));
}

TEST(WavMicrophone, SpokenSentenceReachesTheSendPath) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  test::TempDir dir;
  test::run_tool({"espeak-ng", "-w", (dir / "s.wav").string(), "Testing the microphone path with a short sentence."});
  auto wav = platform::sim::load_wav(dir / "s.wav");
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->rate, 22050u);
  const double seconds = double(wav->samples.size()) / wav->rate;

  platform::sim::SimAudioInput sim;
  platform::sim::SimMicSpec spec;
  spec.name = "Speech";
  spec.rate = wav->rate;
  spec.channels = 2;  // the file's one channel on both
  spec.signal = platform::sim::wav_signal(*wav, false);
  sim.add_device(spec);
  sim.set_default("Speech");

  runtime::VirtualClock clock;
  state::AppState state(clock);
  auto capture = std::make_shared<AudioCapture>(sim, sim, CaptureParams{});
  auto receiver = capture->start();
  ASSERT_TRUE(receiver);
  state.audio_capture.set(capture);
  state.audio_processor.set(std::make_shared<AudioProcessor>());
  state.set_recording_state(state::RecordingState::Recording);
  NoEvents events;
  Collect send;
  ProcessingLoopDeps deps{state, clock, events, send, [](const std::string&) { return std::unexpected(std::string("x")); },
                          [](const std::string&) {}, [] { return std::unexpected(std::string("energy")); }, {}};
  AudioProcessingLoop loop(std::move(deps), false, *receiver, {});
  for (int i = 0; i < int(seconds * 25) + 25; ++i) {
    sim.advance(40ms);
    clock.advance(40ms);
    bool empty = false;
    while (!empty) ASSERT_TRUE(loop.turn([&](ChunkReceiver&) { empty = true; }));
  }
  // Most of the sentence is speech; the trailing second of silence is not sent.
  EXPECT_GT(double(send.samples), 0.5 * seconds * 16000);
  EXPECT_LT(double(send.samples), (seconds + 0.6) * 16000);
  EXPECT_GT(loop.received(), std::uint64_t(seconds * 25) - 2);
}

}  // namespace
}  // namespace qv::audio
