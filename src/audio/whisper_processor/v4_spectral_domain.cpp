// Overlap-add spectral processing: a running noise-floor estimate is
// subtracted per bin, speech frequencies are emphasised, and the result is
// limited. Frame 512, hop 256, Hann window at analysis and synthesis.
#include <array>
#include <cmath>
#include <numbers>

#include "audio/whisper_processor/dsp.hpp"
#include "audio/whisper_processor/fft.hpp"
#include "audio/whisper_processor/strategy.hpp"

namespace qv::audio::whisper {
namespace {

constexpr std::size_t kFrame = 512;
constexpr std::size_t kHop = 256;
constexpr std::size_t kBins = kFrame / 2 + 1;

float emphasis_db(float f) {
  if (f < 300.0f) return -12.0f;
  if (f < 1500.0f) return (f - 300.0f) * 12.0f / 1200.0f - 12.0f;
  if (f < 2500.0f) return (f - 1500.0f) * 6.0f / 1000.0f;
  if (f < 6000.0f) return 8.0f;
  if (f < 8000.0f) return (f - 6000.0f) * -4.0f / 2000.0f + 8.0f;
  return 0.0f;
}

class V4SpectralDomain final : public ProcessorStrategy {
 public:
  V4SpectralDomain() : fft_(kFrame) {
    for (std::size_t n = 0; n < kFrame; ++n)
      window_[n] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) /
                                           static_cast<float>(kFrame)));
    for (std::size_t k = 0; k < kBins; ++k)
      emphasis_[k] = std::pow(10.0f, emphasis_db(31.25f * static_cast<float>(k)) / 20.0f);
    input_.reserve(2 * kFrame);
  }

  std::string_view name() const override { return "V4-SpectralDomain (FFT+NoiseFloor+Emphasis)"; }

  std::vector<float> process(std::span<const float> input) override {
    input_.insert(input_.end(), input.begin(), input.end());
    std::vector<float> out;
    std::size_t consumed = 0;
    while (input_.size() - consumed >= kFrame) {
      process_frame(input_.data() + consumed, out);
      consumed += kHop;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (out.empty() && !input.empty()) out.assign(input.size(), 0.0f);
    return out;
  }

  void reset() override {
    input_.clear();
    overlap_.fill(0.0f);
    noise_.fill(0.0f);
    frame_count_ = 0;
  }

  float gain_db() const override { return 20.0f; }

 private:
  void process_frame(const float* frame, std::vector<float>& out) {
    for (std::size_t n = 0; n < kFrame; ++n) {
      re_[n] = frame[n] * window_[n];
      im_[n] = 0.0f;
    }
    fft_.forward(re_.data(), im_.data());
    const bool learning = frame_count_ <= 4;
    for (std::size_t k = 0; k < kBins; ++k) {
      const float m = std::sqrt(re_[k] * re_[k] + im_[k] * im_[k]);
      if (learning) {
        noise_[k] = m;
      } else if (m < noise_[k]) {
        noise_[k] = 0.9f * noise_[k] + 0.1f * m;
      } else {
        noise_[k] = 0.97f * noise_[k] + 0.03f * m;
      }
      if (m <= 1e-10f) {
        re_[k] = 0.0f;
        im_[k] = 0.0f;
      } else {
        const float g = std::max(m - 1.5f * noise_[k], 0.02f * m) * emphasis_[k] * 10.0f / m;
        re_[k] *= g;
        im_[k] *= g;
      }
    }
    ++frame_count_;
    for (std::size_t k = 1; k < kFrame / 2; ++k) {
      re_[kFrame - k] = re_[k];
      im_[kFrame - k] = -im_[k];
    }
    fft_.inverse(re_.data(), im_.data());
    for (std::size_t n = 0; n < kFrame; ++n) re_[n] = re_[n] / static_cast<float>(kFrame) * window_[n];
    for (std::size_t i = 0; i < kHop; ++i) out.push_back(limiter_.process(re_[i] + overlap_[i]));
    for (std::size_t i = 0; i < kHop; ++i) overlap_[i] = re_[kHop + i];
  }

  Fft fft_;
  std::vector<float> input_;
  std::array<float, kHop> overlap_{};
  std::array<float, kFrame> window_{};
  std::array<float, kBins> noise_{};
  std::array<float, kBins> emphasis_{};
  std::array<float, kFrame> re_{};
  std::array<float, kFrame> im_{};
  SoftKneeLimiter limiter_{-2.0f, 6.0f};
  std::uint32_t frame_count_ = 0;
};

}  // namespace

std::unique_ptr<ProcessorStrategy> make_v4_spectral_domain() { return std::make_unique<V4SpectralDomain>(); }

}  // namespace qv::audio::whisper
