#include "audio/vad.hpp"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using Kind = VadOutput::Kind;

VadFrame dc(float level, std::size_t n = 320) { return VadFrame(n, level); }

// Square wave with period 8 samples: energy = peak = amp, zero-crossing rate about 0.25.
VadFrame square(float amp, std::size_t n = 320) {
  VadFrame f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = (i / 4) % 2 ? -amp : amp;
  return f;
}

VadFrame sine(float amp, double hz, std::size_t n = 320) {
  VadFrame f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = amp * static_cast<float>(std::sin(2 * M_PI * hz * double(i) / 16000.0));
  return f;
}

TEST(VadConfig, PresetsDeriveFrameLengthAndRingCapacity) {
  struct Case {
    const char* name;
    VadConfig config;
    std::size_t frame, ring;
    float threshold, floor;
  };
  const Case cases[] = {
      {"energy", VadConfig::energy(), 320, 8, 0.008f, 0.004f},
      {"silero", VadConfig::silero(), 512, 6, 0.01f, 0.005f},
      {"whisper", VadConfig::whisper(), 320, 15, 0.0012f, 0.0006f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceActivityDetector vad(c.config);
    EXPECT_EQ(vad.frame_samples(), c.frame);
    EXPECT_EQ(vad.ring_capacity(), c.ring);
    EXPECT_FLOAT_EQ(vad.threshold(), c.threshold);
    EXPECT_FLOAT_EQ(vad.noise_floor(), c.floor);
    EXPECT_EQ(vad.state(), VadState::Silence);
  }
}

TEST(VadEnergy, NoiseFloorAndThresholdAdaptInSilence) {
  struct Case {
    float level;
    int frames;
    float floor, threshold;
  };
  const Case cases[] = {
      {0.004f, 50, 0.004f, 0.008f},            // floor already there; threshold max(0.006, 0.008)
      {0.002f, 1, 0.0039f, 0.008f},            // rate 0.05 towards a quieter room
      {0.1f, 1, 0.00496f, 0.008f},             // loud frame (> 1.2 x threshold): rate 0.01 only
      {0.02f, 1, 0.00416f, 0.008f},            // also above 1.2 x threshold
      {0.006f, 300, 0.006f, 0.009f},           // floor x 1.5 above the minimum
      {0.08f, 3000, 0.08f, 0.05f},             // threshold capped at the maximum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    VoiceActivityDetector vad(VadConfig::energy());
    // Constant frames have no zero crossings, so they stay unvoiced and in Silence.
    for (int i = 0; i < c.frames; ++i) EXPECT_EQ(vad.process_frame(dc(c.level)).kind, Kind::Silence);
    EXPECT_NEAR(vad.noise_floor(), c.floor, 2e-5);
    EXPECT_NEAR(vad.threshold(), c.threshold, 2e-5);
    EXPECT_EQ(vad.frame_count(), static_cast<std::uint64_t>(c.frames));
  }
}

TEST(VadEnergy, AdaptationStopsOutsideSilence) {
  VoiceActivityDetector vad(VadConfig::energy());
  vad.process_frame(square(0.1f));
  vad.process_frame(square(0.1f));
  ASSERT_EQ(vad.state(), VadState::Speech);
  const float floor = vad.noise_floor(), threshold = vad.threshold();
  for (int i = 0; i < 5; ++i) vad.process_frame(square(0.2f));
  EXPECT_EQ(vad.noise_floor(), floor);
  EXPECT_EQ(vad.threshold(), threshold);
}

TEST(VadEnergy, DetectVoiceJudgesEnergyCrossingsSnrAndPeak) {
  VadConfig strict_whisper = VadConfig::whisper();
  strict_whisper.lenient = false;
  struct Case {
    const char* name;
    VadConfig config;
    VadFrame frame;
    bool voiced;
  };
  const Case cases[] = {
      {"loud square", VadConfig::energy(), square(0.02f), true},
      {"quiet square", VadConfig::energy(), square(0.005f), false},
      {"loud constant: no crossings", VadConfig::energy(), dc(0.02f), false},
      {"50 Hz hum: too few crossings", VadConfig::energy(), sine(0.05f, 50), false},
      {"alternating samples: too many crossings", VadConfig::energy(), sine(0.05f, 8000 - 1), false},
      {"1 kHz tone", VadConfig::energy(), sine(0.05f, 1000), true},
      {"empty frame", VadConfig::energy(), VadFrame{}, false},
      {"model config ignores crossings", VadConfig::silero(), dc(0.02f, 512), true},
      // Below the energy threshold, but 4.9 dB over the floor and peak 1.76 x floor.
      {"lenient whisper", VadConfig::whisper(), dc(0.0011f), true},
      {"same frame, not lenient", strict_whisper, dc(0.0011f), false},
      {"whisper, under the snr", VadConfig::whisper(), dc(0.0007f), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceActivityDetector vad(c.config);
    EXPECT_EQ(vad.detect_voice(c.frame), c.voiced);
  }
}

TEST(VadEnergy, VoicedFramesAreLoggedAtDebug) {
  test::LogCapture logs;
  VoiceActivityDetector vad(VadConfig::energy());
  vad.detect_voice(square(0.02f));
  EXPECT_TRUE(logs.contains("VAD detect_voice: energy=0.020000, peak=0.020000, threshold=0.008000, snr_db="));
  EXPECT_TRUE(logs.contains("result=true"));
}

TEST(VadEnergy, WhisperWarmupNeedsAClearlyLoudFrame) {
  // Frame 1 of the whisper configuration: threshold 0.0012 after adaptation.
  VadFrame spike = dc(0.001f);
  spike[100] = 0.006f;  // peak >= 4 x threshold
  struct Case {
    const char* name;
    VadFrame frame;
    VadState after;
  };
  const Case cases[] = {
      {"voiced but quiet", dc(0.0013f), VadState::Silence},
      {"energy >= 1.25 x threshold", dc(0.0016f), VadState::PossibleSpeech},
      {"peak >= 4 x threshold", spike, VadState::PossibleSpeech},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    VoiceActivityDetector vad(VadConfig::whisper());
    vad.process_frame(c.frame);
    EXPECT_EQ(vad.state(), c.after);
    EXPECT_EQ(logs.contains("VAD warmup early speech accepted: "), c.after == VadState::PossibleSpeech);
  }
  // After the 8 warm-up frames the quiet frame counts as voiced.
  VoiceActivityDetector vad(VadConfig::whisper());
  for (int i = 0; i < 8; ++i) vad.process_frame(dc(0.0f));
  vad.process_frame(dc(0.0013f));
  EXPECT_EQ(vad.state(), VadState::PossibleSpeech);
}

// Drives the state machine with model judgements: 'v' voiced, '.' unvoiced.
// Outputs: '.' Silence, '^' SpeechStart, 's' Speech, '$' SpeechEnd.
std::string drive(VoiceActivityDetector& vad, const std::string& input) {
  std::string out;
  for (char c : input) {
    const auto r = vad.process_model_frame(VadFrame(vad.frame_samples(), 0.0f), c == 'v' ? 0.9f : 0.1f);
    out += r.kind == Kind::Silence ? '.' : r.kind == Kind::SpeechStart ? '^' : r.kind == Kind::Speech ? 's' : '$';
  }
  return out;
}

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(VadStateMachine, OutputsFollowTheSpeechStates) {
  struct Case {
    const char* name;
    VadConfig config;
    std::string input, output;
    VadState end;
  };
  const auto energy = VadConfig::energy();
  const auto silero = VadConfig::silero();
  const Case cases[] = {
      {"two voiced frames start speech", energy, "..vv", "...^", VadState::Speech},
      {"speech continues", energy, "vvvv", ".^ss", VadState::Speech},
      {"one voiced frame is not speech", energy, "v.v.", "....", VadState::Silence},
      {"19 unvoiced frames stay in the hangover", energy, "vv" + rep('.', 19), ".^" + rep('.', 19),
       VadState::PossibleSilence},
      {"the 20th ends speech", energy, "vv" + rep('.', 20), ".^" + rep('.', 19) + "$", VadState::Silence},
      {"a voiced frame inside the hangover resumes", energy, "vv" + rep('.', 19) + "vv", ".^" + rep('.', 19) + "ss",
       VadState::Speech},
      {"speech after the end starts again", energy, "vv" + rep('.', 20) + "vv", ".^" + rep('.', 19) + "$.^",
       VadState::Speech},
      {"model configuration: 13 frames of hangover", silero, "vv" + rep('.', 13), ".^" + rep('.', 12) + "$",
       VadState::Silence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceActivityDetector vad(c.config);
    EXPECT_EQ(drive(vad, c.input), c.output);
    EXPECT_EQ(vad.state(), c.end);
  }
}

TEST(VadStateMachine, SpeechLengthCountsPausesInsideTheHangover) {
  VoiceActivityDetector vad(VadConfig::energy());
  drive(vad, "vvv");
  EXPECT_EQ(vad.speech_length(), 3u);
  drive(vad, ".....v");
  EXPECT_EQ(vad.speech_length(), 3u + 5u + 1u);
}

// Frames tagged by their sample value, to follow them through the machine.
VadFrame tagged(int id) { return VadFrame(4, static_cast<float>(id)); }

TEST(VadStateMachine, SpeechStartSendsRingThenPendingEachFrameOnce) {
  VoiceActivityDetector vad(VadConfig::energy());
  int id = 0;
  for (; id < 12; ++id) EXPECT_EQ(vad.process_model_frame(tagged(id), 0.0f).kind, Kind::Silence);
  EXPECT_EQ(vad.pre_speech_ring().size(), 8u);  // never above capacity
  EXPECT_EQ(vad.process_model_frame(tagged(id++), 1.0f).kind, Kind::Silence);
  const auto start = vad.process_model_frame(tagged(id++), 1.0f);
  ASSERT_EQ(start.kind, Kind::SpeechStart);
  std::vector<int> ids;
  for (const auto& f : start.frames) ids.push_back(static_cast<int>(f[0]));
  EXPECT_EQ(ids, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_TRUE(vad.pre_speech_ring().empty());
  EXPECT_TRUE(vad.pending().empty());

  const auto next = vad.process_model_frame(tagged(id), 1.0f);
  ASSERT_EQ(next.kind, Kind::Speech);
  ASSERT_EQ(next.frames.size(), 1u);
  EXPECT_EQ(next.frames[0], tagged(id));
}

TEST(VadStateMachine, AFalseStartReturnsBothFramesToTheRing) {
  VoiceActivityDetector vad(VadConfig::energy());
  vad.process_model_frame(tagged(1), 0.0f);
  vad.process_model_frame(tagged(2), 1.0f);
  EXPECT_EQ(vad.state(), VadState::PossibleSpeech);
  EXPECT_EQ(vad.process_model_frame(tagged(3), 0.0f).kind, Kind::Silence);
  EXPECT_EQ(vad.state(), VadState::Silence);
  ASSERT_EQ(vad.pre_speech_ring().size(), 3u);
  EXPECT_EQ(vad.pre_speech_ring()[1], tagged(2));
  EXPECT_EQ(vad.pre_speech_ring()[2], tagged(3));
  EXPECT_TRUE(vad.pending().empty());
}

TEST(VadStateMachine, ResetKeepsTheLearntLevels) {
  VoiceActivityDetector vad(VadConfig::energy());
  for (int i = 0; i < 40; ++i) vad.process_frame(dc(0.006f));
  vad.process_frame(square(0.2f));
  vad.process_frame(square(0.2f));
  ASSERT_EQ(vad.state(), VadState::Speech);
  const float floor = vad.noise_floor(), threshold = vad.threshold();
  vad.reset();
  EXPECT_EQ(vad.state(), VadState::Silence);
  EXPECT_EQ(vad.frame_count(), 0u);
  EXPECT_EQ(vad.speech_length(), 0u);
  EXPECT_TRUE(vad.pre_speech_ring().empty());
  EXPECT_TRUE(vad.pending().empty());
  EXPECT_EQ(vad.noise_floor(), floor);
  EXPECT_EQ(vad.threshold(), threshold);
  // A fresh start needs the full confirmation again.
  EXPECT_EQ(vad.process_frame(square(0.2f)).kind, Kind::Silence);
  EXPECT_EQ(vad.process_frame(square(0.2f)).kind, Kind::SpeechStart);
}

TEST(VadStateMachine, LogsStartAndEndOfSpeech) {
  test::LogCapture logs;
  VoiceActivityDetector vad(VadConfig::energy());
  drive(vad, "..vvv" + rep('.', 20));
  EXPECT_TRUE(logs.has(log::Level::Debug, "VAD: Speech started (pre_speech=2, pending=2)"));
  EXPECT_TRUE(logs.has(log::Level::Debug, "VAD: Speech ended (duration: 3 frames)"));
  logs.clear();
  drive(vad, "vv" + rep('.', 20));  // 2 frames: below min_speech_frames
  EXPECT_FALSE(logs.contains("VAD: Speech ended"));
}

// Known limit of the design: the floor adapts only in Silence, so a steady
// noise loud enough to start speech keeps the detector in Speech.
TEST(VadEnergy, SteadyLoudNoiseHoldsSpeech) {
  VoiceActivityDetector vad(VadConfig::energy());
  for (int i = 0; i < 500; ++i) vad.process_frame(square(0.03f));
  EXPECT_EQ(vad.state(), VadState::Speech);
}

}  // namespace
}  // namespace qv::audio
