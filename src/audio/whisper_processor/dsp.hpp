// Building blocks of the whisper-mode chains, all in 32-bit floats at 16 kHz.
// Plain value types; not thread-safe (each chain is used under one lock).
#pragma once

#include <cstdint>
#include <span>

namespace qv::audio::whisper {

inline constexpr std::uint32_t kRate = 16000;

// Direct form I; coefficients normalised so that a0 = 1.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad high_pass(float freq_hz);
  static Biquad low_pass(float freq_hz);
  static Biquad from_coefficients(float b0, float b1, float b2, float a1, float a2);

  float process(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void reset() { x1 = x2 = y1 = y2 = 0; }
};

// Gain control updated once per chunk from the chunk's rms. The smoothing
// coefficient is computed from the sample rate although it runs per chunk.
struct ChunkAgc {
  float target_db;
  float max_gain_db;
  float attack_s;
  float release_s;
  std::uint32_t rate = kRate;
  float gain = 1.0f;
  float envelope = 0.0f;

  ChunkAgc(float target, float max_gain, float attack, float release)
      : target_db(target), max_gain_db(max_gain), attack_s(attack), release_s(release) {}
  void update(float level);
  void reset() {
    gain = 1.0f;
    envelope = 0.0f;
  }
  // 20·log10(gain), or -100 for a vanishing gain.
  float gain_db() const;
};

// Soft-knee limiter: threshold and knee width in dB; |output| <= 10^(T/20).
struct SoftKneeLimiter {
  float threshold_db;
  float knee_db;
  float process(float x) const;
};

float rms(std::span<const float> samples);

}  // namespace qv::audio::whisper
