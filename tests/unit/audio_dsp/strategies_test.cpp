#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/whisper_processor.hpp"
#include "audio/whisper_processor/dsp.hpp"

namespace qv::audio {
namespace {

using config::WhisperStrategy;

std::vector<float> sine(std::size_t n, float freq, float amp, std::size_t offset = 0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = amp * std::sin(2.0f * std::numbers::pi_v<float> * freq * float(i + offset) / 16000.0f);
  return v;
}

TEST(WhisperProcessor, FactoryNamesAndDefault) {
  struct Case { std::optional<WhisperStrategy> setting; WhisperStrategy kind; const char* name; const char* display; };
  const Case cases[] = {
      {WhisperStrategy::None, WhisperStrategy::None, "Passthrough", "None-Passthrough"},
      {WhisperStrategy::V1Basic, WhisperStrategy::V1Basic, "V1-Basic (HPF+AGC+Limiter)", "V1-Basic"},
      {WhisperStrategy::V2Spectral, WhisperStrategy::V2Spectral, "V2-Spectral (HPF4+EQ+DRC+Limiter)", "V2-Spectral"},
      {WhisperStrategy::V3MultiBand, WhisperStrategy::V3MultiBand, "V3-MultiBand (3-band AGC+Gate+Limiter)",
       "V3-MultiBand"},
      {WhisperStrategy::V4SpectralDomain, WhisperStrategy::V4SpectralDomain,
       "V4-SpectralDomain (FFT+NoiseFloor+Emphasis)", "V4-SpectralDomain"},
      {std::nullopt, WhisperStrategy::V2Spectral, "V2-Spectral (HPF4+EQ+DRC+Limiter)", "V2-Spectral"},
  };
  for (const auto& c : cases) {
    WhisperProcessor p(c.setting);
    EXPECT_EQ(p.kind(), c.kind);
    EXPECT_EQ(p.name(), c.name);
    EXPECT_EQ(display_name(p.kind()), c.display);
  }
}

TEST(WhisperProcessor, PassthroughCopies) {
  WhisperProcessor p(WhisperStrategy::None);
  const auto in = sine(640, 440, 0.01f);
  EXPECT_EQ(p.process(in), in);
  EXPECT_EQ(p.gain_db(), 0.0f);
}

TEST(WhisperProcessor, EveryStrategyGivesEmptyForEmptyAndStaysBounded) {
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (auto s : {WhisperStrategy::V1Basic, WhisperStrategy::V2Spectral, WhisperStrategy::V3MultiBand,
                 WhisperStrategy::V4SpectralDomain}) {
    WhisperProcessor p(s);
    EXPECT_TRUE(p.process({}).empty()) << display_name(s);
    const float ceiling = std::pow(10.0f, (s == WhisperStrategy::V1Basic ? -3.0f : -2.0f) / 20.0f) * 1.0001f;
    for (int chunk = 0; chunk < 30; ++chunk) {
      std::vector<float> in(640);
      for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = chunk % 3 == 0 ? (i % 50 < 25 ? 1.0f : -1.0f) : (chunk % 3 == 1 ? noise(rng) : (i == 0 ? 1.0f : 0.0f));
      for (float y : p.process(in)) {
        ASSERT_TRUE(std::isfinite(y)) << display_name(s);
        ASSERT_LE(std::abs(y), ceiling) << display_name(s);
      }
    }
  }
}

TEST(WhisperProcessor, V1FirstChunkGainAndReset) {
  WhisperProcessor p(WhisperStrategy::V1Basic);
  auto in = sine(640, 1000, 0.01f * std::numbers::sqrt2_v<float>);  // rms 0.01
  p.process(in);
  EXPECT_NEAR(p.gain_db(), 30.0f, 1e-3);
  p.reset();
  EXPECT_NEAR(p.gain_db(), 0.0f, 1e-6);
}

TEST(WhisperProcessor, ResetMakesAStrategyBehaveLikeANewOne) {
  for (auto s : {WhisperStrategy::V1Basic, WhisperStrategy::V2Spectral, WhisperStrategy::V3MultiBand,
                 WhisperStrategy::V4SpectralDomain}) {
    WhisperProcessor used(s), fresh(s);
    for (int i = 0; i < 5; ++i) used.process(sine(640, 700, 0.05f, 640 * i));
    used.reset();
    const auto in = sine(1500, 1200, 0.02f);
    EXPECT_EQ(used.process(in), fresh.process(in)) << display_name(s);
    EXPECT_EQ(used.gain_db(), fresh.gain_db()) << display_name(s);
  }
}

TEST(WhisperProcessor, V4OutputLengthsFollowTheHop) {
  WhisperProcessor p(WhisperStrategy::V4SpectralDomain);
  EXPECT_EQ(p.gain_db(), 20.0f);
  const auto first = p.process(sine(300, 1000, 0.01f));
  EXPECT_EQ(first, std::vector<float>(300, 0.0f));  // under one frame buffered: zeros of the input's length
  EXPECT_EQ(p.process(sine(100, 1000, 0.01f)).size(), 100u);  // 400 buffered, still zeros
  p.reset();
  EXPECT_EQ(p.process(sine(640, 1000, 0.01f)).size(), 256u);
  EXPECT_EQ(p.process(sine(640, 1000, 0.01f, 640)).size(), 768u);
  EXPECT_EQ(p.process(sine(256, 1000, 0.01f, 1280)).size(), 256u);  // 256 were left over
}

TEST(WhisperProcessor, V4LiftsSpeechBandToneAboveNoiseFloor) {
  // A steady tone is learnt as noise; a tone that starts after the learning
  // frames stands out and comes out louder than it went in.
  WhisperProcessor p(WhisperStrategy::V4SpectralDomain);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.0005f);
  std::vector<float> in(16000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = noise(rng) + (i >= 8000 ? 0.01f * std::sin(2.0f * std::numbers::pi_v<float> * 3000.0f * float(i) / 16000.0f)
                                    : 0.0f);
  const auto out = p.process(in);
  ASSERT_EQ(out.size(), 61u * 256u);  // one hop per frame that fits
  const float in_rms = whisper::rms(std::span(in).subspan(9000, 2000));
  const float out_rms = whisper::rms(std::span(out).subspan(9000, 2000));
  EXPECT_GT(out_rms, 3.0f * in_rms);
}

TEST(WhisperProcessor, V3SilentBandsStayClosed) {
  // Digital silence never opens any gate, so the output is silence.
  WhisperProcessor p(WhisperStrategy::V3MultiBand);
  for (int i = 0; i < 10; ++i)
    for (float y : p.process(std::vector<float>(640, 0.0f))) ASSERT_EQ(y, 0.0f);
  // A tone above the gates opens them gradually (2 ms per chunk update).
  const auto first = p.process(sine(640, 1000, 0.05f));
  const auto second = p.process(sine(640, 1000, 0.05f, 640));
  EXPECT_GT(whisper::rms(second), whisper::rms(first));
}

}  // namespace
}  // namespace qv::audio
