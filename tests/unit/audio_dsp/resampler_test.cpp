#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/processor.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

AudioChunk chunk(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels, std::uint64_t ts = 0) {
  AudioChunk c;
  c.rms = compute_rms(samples);
  c.samples = std::move(samples);
  c.sample_rate = rate;
  c.channels = channels;
  c.timestamp_ms = ts;
  c.above_threshold = c.rms > 0.01f;
  return c;
}

TEST(AudioProcessor, StereoFortyEightKilohertzBecomesSixHundredFortyMonoSamples) {
  test::LogCapture logs;
  AudioProcessor p;
  std::vector<float> stereo(3840);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = (i % 2 ? 0.2f : 0.4f);
  auto in = chunk(stereo, 48000, 2, 120);
  auto out = p.process(in);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->samples.size(), 640u);
  EXPECT_EQ(out->sample_rate, 16000u);
  EXPECT_EQ(out->channels, 1);
  EXPECT_EQ(out->timestamp_ms, 120u);
  EXPECT_EQ(out->rms, in.rms);  // the input chunk's level is kept
  for (float s : out->samples) EXPECT_NEAR(s, 0.3f, 1e-6);
  EXPECT_TRUE(logs.has(log::Level::Info, "Initialized linear resampler: 48000 Hz -> 16000 Hz (ratio: 0.3333)"));
  // Same rate again: no new configuration.
  p.process(in);
  EXPECT_EQ(logs.count("Initialized linear resampler: 48000 Hz -> 16000 Hz (ratio: 0.3333)"), 1);
}

TEST(AudioProcessor, SixteenKilohertzMonoPassesUnchanged) {
  AudioProcessor p;
  std::vector<float> x{0.1f, -0.2f, 0.3f, 0.25f};
  auto out = p.process(chunk(x, 16000, 1));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->samples, x);
}

TEST(AudioProcessor, MixIncompleteTrailingGroupDividesByChannels) {
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.2f, 0.4f, 0.6f}, 2), (std::vector<float>{0.3f, 0.3f}));
  EXPECT_TRUE(mix_to_mono({}, 2).empty());
}

TEST(AudioProcessor, EmptyChunkGivesNothing) {
  AudioProcessor p;
  EXPECT_FALSE(p.process(chunk({}, 48000, 1)));
}

// Chunk boundaries leave no trace: resampling a ramp in pieces gives the
// same samples as resampling it whole, and never repeats a sample.
TEST(AudioProcessor, ChunkedResamplingEqualsContinuousResampling) {
  struct Case { std::uint32_t rate; std::size_t chunk; } cases[] = {{48000, 1920}, {44100, 1764}, {22050, 882},
                                                                   {8000, 320}, {48000, 1000}};
  for (auto c : cases) {
    std::vector<float> ramp(c.chunk * 10);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / float(ramp.size());
    AudioProcessor whole, pieces;
    const auto expected = whole.process(chunk(ramp, c.rate, 1))->samples;
    std::vector<float> got;
    for (std::size_t off = 0; off < ramp.size(); off += c.chunk) {
      auto out = pieces.process(chunk({ramp.begin() + off, ramp.begin() + off + c.chunk}, c.rate, 1));
      if (out) got.insert(got.end(), out->samples.begin(), out->samples.end());
    }
    ASSERT_EQ(got.size(), expected.size()) << c.rate;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-5) << c.rate << " at " << i;
    for (std::size_t i = 1; i < got.size(); ++i) ASSERT_GT(got[i], got[i - 1]) << c.rate << " at " << i;
  }
}

TEST(AudioProcessor, OneSecondAtFortyFourPointOneKeepsFrequency) {
  AudioProcessor p;
  std::vector<float> out;
  for (int k = 0; k < 25; ++k) {
    std::vector<float> x(1764);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * double(k * 1764 + i) / 44100.0);
    auto r = p.process(chunk(x, 44100, 1));
    out.insert(out.end(), r->samples.begin(), r->samples.end());
  }
  EXPECT_NEAR(double(out.size()), 16000.0, 1.0);
  int crossings = 0;
  for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  EXPECT_NEAR(crossings, 2000, 2);
}

TEST(AudioProcessor, NewSourceRateReconfigures) {
  AudioProcessor p;
  p.process(chunk(std::vector<float>(1920, 0.1f), 48000, 1));
  EXPECT_EQ(p.configured_rate(), 48000u);
  auto out = p.process(chunk(std::vector<float>(320, 0.1f), 8000, 1));
  EXPECT_EQ(p.configured_rate(), 8000u);
  EXPECT_DOUBLE_EQ(p.ratio(), 2.0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->samples.size(), 638u);  // the outputs at and after the last input sample wait for the next chunk
  EXPECT_FLOAT_EQ(out->samples[0], 0.1f);
}

}  // namespace
}  // namespace qv::audio
