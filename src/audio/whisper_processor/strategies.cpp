// Passthrough, V1 (high-pass, gain control, limiter) and V2 (two high-passes,
// two equalisers, gain control, compressor, limiter).
#include <cmath>

#include "audio/whisper_processor/dsp.hpp"
#include "audio/whisper_processor/strategy.hpp"

namespace qv::audio::whisper {
namespace {

class Passthrough final : public ProcessorStrategy {
 public:
  std::string_view name() const override { return "Passthrough"; }
  std::vector<float> process(std::span<const float> input) override { return {input.begin(), input.end()}; }
  void reset() override {}
  float gain_db() const override { return 0.0f; }
};

class V1Basic final : public ProcessorStrategy {
 public:
  std::string_view name() const override { return "V1-Basic (HPF+AGC+Limiter)"; }
  std::vector<float> process(std::span<const float> input) override {
    if (input.empty()) return {};
    agc_.update(rms(input));
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input) out.push_back(limiter_.process(hpf_.process(x) * agc_.gain));
    return out;
  }
  void reset() override {
    hpf_.reset();
    agc_.reset();
  }
  float gain_db() const override { return agc_.gain_db(); }

 private:
  SoftKneeLimiter limiter_{-3.0f, 6.0f};
  Biquad hpf_ = Biquad::high_pass(250.0f);
  ChunkAgc agc_{-10.0f, 30.0f, 0.01f, 0.1f};
};

// Feed-forward compressor on the dB level of each sample.
struct Compressor {
  float threshold_db = -20.0f;
  float ratio = 4.0f;
  float attack = 0.98757780f;
  float release = 0.99921906f;
  float state_db = -100.0f;

  float process(float s) {
    const float mag = std::abs(s);
    // Levels at or below 1e-10 count as -100 dB; the state is always updated.
    const float level = mag > 1e-10f ? 20.0f * std::log10(mag) : -100.0f;
    const float c = level > state_db ? attack : release;
    state_db = state_db * c + level * (1.0f - c);
    const float over = state_db - threshold_db;
    if (over > 0.0f) s *= std::pow(10.0f, over * (1.0f - 1.0f / ratio) / -20.0f);
    return s;
  }
};

class V2Spectral final : public ProcessorStrategy {
 public:
  std::string_view name() const override { return "V2-Spectral (HPF4+EQ+DRC+Limiter)"; }
  std::vector<float> process(std::span<const float> input) override {
    if (input.empty()) return {};
    agc_.update(rms(input));
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input) {
      float s = eq_b_.process(eq_a_.process(hpf2_.process(hpf1_.process(x))));
      s = compressor_.process(s * agc_.gain);
      out.push_back(limiter_.process(s));
    }
    return out;
  }
  void reset() override {
    hpf1_.reset();
    hpf2_.reset();
    eq_a_.reset();
    eq_b_.reset();
    agc_.reset();
    compressor_.state_db = -100.0f;
  }
  float gain_db() const override { return agc_.gain_db(); }

 private:
  SoftKneeLimiter limiter_{-2.0f, 6.0f};
  Biquad hpf1_ = Biquad::high_pass(200.0f);
  Biquad hpf2_ = Biquad::high_pass(200.0f);
  // Peaking +8 dB at 4 kHz, Q 0.7.
  Biquad eq_a_ = Biquad::from_coefficients(1.4696977f, 6.0263147e-8f, -0.091037482f, 6.0263147e-8f, 0.37866014f);
  // High shelf: 0 dB at DC, +4 dB at 8 kHz.
  Biquad eq_b_ = Biquad::from_coefficients(1.1981964f, 0.37112144f, 0.12554489f, 0.54690015f, 0.14796263f);
  ChunkAgc agc_{-10.0f, 36.0f, 0.01f, 0.1f};
  Compressor compressor_;
};

}  // namespace

std::unique_ptr<ProcessorStrategy> make_passthrough() { return std::make_unique<Passthrough>(); }
std::unique_ptr<ProcessorStrategy> make_v1_basic() { return std::make_unique<V1Basic>(); }
std::unique_ptr<ProcessorStrategy> make_v2_spectral() { return std::make_unique<V2Spectral>(); }

}  // namespace qv::audio::whisper
