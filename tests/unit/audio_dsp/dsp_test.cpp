#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/whisper_processor/dsp.hpp"
#include "audio/whisper_processor/fft.hpp"

namespace qv::audio::whisper {
namespace {

float db(float x) { return 20.0f * std::log10(std::abs(x)); }
float from_db(float d) { return std::pow(10.0f, d / 20.0f); }

// Steady-state gain in dB of a filter chain for a sine at `freq` (16 kHz).
template <class F>
float sine_gain_db(F&& filter, float freq) {
  const int n = 16000;
  double in = 0, out = 0;
  for (int i = 0; i < n; ++i) {
    const float x = std::sin(2.0f * std::numbers::pi_v<float> * freq * static_cast<float>(i) / 16000.0f);
    const float y = filter(x);
    if (i >= n / 2) {
      in += double(x) * x;
      out += double(y) * y;
    }
  }
  return static_cast<float>(10.0 * std::log10(out / in));
}

TEST(Limiter, LevelsAroundTheKnee) {
  const SoftKneeLimiter lim{-2.0f, 6.0f};
  struct Case { float in_db, out_db; } cases[] = {{-10, -10}, {-2, -2.75f}, {1, -2}, {6, -2}, {20, -2}};
  for (auto c : cases) {
    EXPECT_NEAR(db(lim.process(from_db(c.in_db))), c.out_db, 1e-3) << c.in_db;
    EXPECT_NEAR(db(lim.process(-from_db(c.in_db))), c.out_db, 1e-3) << "negative " << c.in_db;
  }
  EXPECT_EQ(lim.process(1e-11f), 1e-11f);
  EXPECT_EQ(lim.process(0.0f), 0.0f);
}

TEST(Limiter, NeverExceedsItsThreshold) {
  const SoftKneeLimiter lim{-2.0f, 6.0f};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wild(-1000.0f, 1000.0f);
  const float ceiling = from_db(-2.0f) * 1.0001f;
  for (int i = 0; i < 20000; ++i) {
    const float y = lim.process(wild(rng));
    ASSERT_TRUE(std::isfinite(y));
    ASSERT_LE(std::abs(y), ceiling);
  }
}

TEST(ChunkAgc, FirstChunkOfQuietSpeech) {
  ChunkAgc agc(-10.0f, 30.0f, 0.01f, 0.1f);
  agc.update(0.01f);
  EXPECT_NEAR(agc.envelope, 0.01f * (1.0f - std::exp(-1.0f / 160.0f)), 1e-8);
  EXPECT_NEAR(agc.envelope, 6.23e-5f, 1e-7);
  EXPECT_NEAR(agc.gain, 31.6227766f, 1e-3);  // capped at +30 dB
  EXPECT_NEAR(agc.gain_db(), 30.0f, 1e-3);
  agc.reset();
  EXPECT_EQ(agc.gain, 1.0f);
  EXPECT_EQ(agc.envelope, 0.0f);
}

TEST(ChunkAgc, SilenceKeepsGainAndLoudInputFloorsAtPointOne) {
  ChunkAgc agc(-10.0f, 30.0f, 0.01f, 0.1f);
  agc.update(0.0f);
  EXPECT_EQ(agc.gain, 1.0f);
  for (int i = 0; i < 20000; ++i) agc.update(1000.0f);
  EXPECT_FLOAT_EQ(agc.gain, 0.1f);
}

TEST(Biquad, FrequencyResponses) {
  struct Case { const char* what; Biquad filter; float freq, expected_db, tolerance; } cases[] = {
      {"HPF 250 at 50 Hz", Biquad::high_pass(250), 50, -28.0f, 0.5f},
      {"HPF 250 at 250 Hz", Biquad::high_pass(250), 250, -3.0f, 0.1f},
      {"HPF 250 at 1 kHz", Biquad::high_pass(250), 1000, -0.02f, 0.05f},
      {"LPF 800 at 800 Hz", Biquad::low_pass(800), 800, -3.0f, 0.1f},
      {"EQ A at 4 kHz", Biquad::from_coefficients(1.4696977f, 6.0263147e-8f, -0.091037482f, 6.0263147e-8f, 0.37866014f),
       4000, 8.0f, 0.1f},
      {"EQ B at 7.9 kHz", Biquad::from_coefficients(1.1981964f, 0.37112144f, 0.12554489f, 0.54690015f, 0.14796263f),
       7900, 4.0f, 0.1f},
  };
  for (auto& c : cases) {
    Biquad b = c.filter;
    EXPECT_NEAR(sine_gain_db([&](float x) { return b.process(x); }, c.freq), c.expected_db, c.tolerance) << c.what;
  }
  // EQ B passes DC unchanged.
  Biquad eq_b = Biquad::from_coefficients(1.1981964f, 0.37112144f, 0.12554489f, 0.54690015f, 0.14796263f);
  float y = 0;
  for (int i = 0; i < 2000; ++i) y = eq_b.process(1.0f);
  EXPECT_NEAR(y, 1.0f, 1e-3);
}

TEST(Fft, MatchesNaiveDftAndRoundTrips) {
  const std::size_t n = 512;
  Fft fft(n);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> re(n), im(n);
  for (auto& v : re) v = u(rng);
  for (auto& v : im) v = u(rng);
  const auto re0 = re, im0 = im;
  fft.forward(re.data(), im.data());
  for (std::size_t k = 0; k < n; ++k) {
    double sr = 0, si = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const double a = -2.0 * std::numbers::pi * double(k) * double(t) / double(n);
      sr += re0[t] * std::cos(a) - im0[t] * std::sin(a);
      si += re0[t] * std::sin(a) + im0[t] * std::cos(a);
    }
    ASSERT_NEAR(re[k] / double(n), sr / double(n), 1e-4) << k;
    ASSERT_NEAR(im[k] / double(n), si / double(n), 1e-4) << k;
  }
  fft.inverse(re.data(), im.data());
  for (std::size_t t = 0; t < n; ++t) {
    ASSERT_NEAR(re[t] / float(n), re0[t], 1e-5);
    ASSERT_NEAR(im[t] / float(n), im0[t], 1e-5);
  }
}

}  // namespace
}  // namespace qv::audio::whisper
