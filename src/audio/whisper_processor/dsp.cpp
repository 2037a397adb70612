#include "audio/whisper_processor/dsp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::audio::whisper {

namespace {
struct Design {
  float cos_w, alpha, a0;
};
Design design(float freq_hz) {
  const float w = 2.0f * std::numbers::pi_v<float> * freq_hz / static_cast<float>(kRate);
  const float alpha = std::sin(w) / 1.4142f;
  return {std::cos(w), alpha, 1.0f + alpha};
}
}  // namespace

Biquad Biquad::high_pass(float freq_hz) {
  const auto d = design(freq_hz);
  Biquad b;
  b.b0 = (1.0f + d.cos_w) / 2.0f / d.a0;
  b.b1 = -(1.0f + d.cos_w) / d.a0;
  b.b2 = b.b0;
  b.a1 = -2.0f * d.cos_w / d.a0;
  b.a2 = (1.0f - d.alpha) / d.a0;
  return b;
}

Biquad Biquad::low_pass(float freq_hz) {
  const auto d = design(freq_hz);
  Biquad b;
  b.b0 = (1.0f - d.cos_w) / 2.0f / d.a0;
  b.b1 = (1.0f - d.cos_w) / d.a0;
  b.b2 = b.b0;
  b.a1 = -2.0f * d.cos_w / d.a0;
  b.a2 = (1.0f - d.alpha) / d.a0;
  return b;
}

Biquad Biquad::from_coefficients(float b0, float b1, float b2, float a1, float a2) {
  Biquad b;
  b.b0 = b0;
  b.b1 = b1;
  b.b2 = b2;
  b.a1 = a1;
  b.a2 = a2;
  return b;
}

void ChunkAgc::update(float level) {
  const float t = level > envelope ? attack_s : release_s;
  const float d = std::exp(-1.0f / (t * static_cast<float>(rate)));
  envelope = envelope * d + level * (1.0f - d);
  if (envelope > 1e-10f) {
    const float wanted = std::pow(10.0f, target_db / 20.0f) / envelope;
    gain = std::max(std::min(wanted, std::pow(10.0f, max_gain_db / 20.0f)), 0.1f);
  }
}

float ChunkAgc::gain_db() const { return gain <= 1e-10f ? -100.0f : 20.0f * std::log10(gain); }

float SoftKneeLimiter::process(float x) const {
  const float mag = std::abs(x);
  if (mag < 1e-10f) return x;
  const float level = mag == 1e-10f ? -100.0f : 20.0f * std::log10(mag);
  const float lower = threshold_db - knee_db / 2.0f;
  const float upper = threshold_db + knee_db / 2.0f;
  float out;
  if (level < lower) {
    out = level;
  } else if (level <= upper) {
    const float over = level - lower;
    out = level - over * over / (2.0f * knee_db);
  } else {
    out = threshold_db;
  }
  return x * std::pow(10.0f, (out - level) / 20.0f);
}

float rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

}  // namespace qv::audio::whisper
