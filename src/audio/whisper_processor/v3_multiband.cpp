// Three bands (below 800 Hz, 800-3000 Hz, above 3000 Hz), each with its own
// gain control and noise gate, summed and limited.
#include "audio/whisper_processor/dsp.hpp"
#include "audio/whisper_processor/strategy.hpp"

namespace qv::audio::whisper {
namespace {

struct BandUnit {
  float gate_threshold;
  float gate = 0.0f;
  float open_coeff = 0.96923321f;
  float close_coeff = 0.99791884f;
  ChunkAgc agc;

  BandUnit(float threshold, float target_db, float max_db)
      : gate_threshold(threshold), agc(target_db, max_db, 0.01f, 0.1f) {}

  void apply(std::vector<float>& band) {
    const float r = rms(band);
    agc.update(r);
    const float target = r > gate_threshold ? 1.0f : 0.0f;
    const float c = gate < target ? open_coeff : close_coeff;
    gate = gate * c + target * (1.0f - c);
    const float g = agc.gain * gate;
    for (float& s : band) s *= g;
  }
  void reset() {
    agc.reset();
    gate = 0.0f;
  }
};

class V3MultiBand final : public ProcessorStrategy {
 public:
  std::string_view name() const override { return "V3-MultiBand (3-band AGC+Gate+Limiter)"; }
  std::vector<float> process(std::span<const float> input) override {
    if (input.empty()) return {};
    std::vector<float> low, mid, high;
    low.reserve(input.size());
    mid.reserve(input.size());
    high.reserve(input.size());
    for (float x : input) {
      const float f = hpf200_.process(x);
      low.push_back(lpf800_.process(f));
      mid.push_back(lpf3000_.process(hpf800_.process(f)));
      high.push_back(hpf3000_.process(f));
    }
    low_.apply(low);
    mid_.apply(mid);
    high_.apply(high);
    std::vector<float> out(input.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = limiter_.process(low[i] + mid[i] + high[i]);
    return out;
  }
  void reset() override {
    for (Biquad* b : {&hpf200_, &lpf800_, &hpf800_, &lpf3000_, &hpf3000_}) b->reset();
    low_.reset();
    mid_.reset();
    high_.reset();
  }
  float gain_db() const override { return high_.agc.gain_db(); }

 private:
  SoftKneeLimiter limiter_{-2.0f, 6.0f};
  Biquad hpf200_ = Biquad::high_pass(200.0f);
  Biquad lpf800_ = Biquad::low_pass(800.0f);
  Biquad hpf800_ = Biquad::high_pass(800.0f);
  Biquad lpf3000_ = Biquad::low_pass(3000.0f);
  Biquad hpf3000_ = Biquad::high_pass(3000.0f);
  BandUnit low_{0.0031622776f, -18.0f, 12.0f};
  BandUnit mid_{0.0017782794f, -10.0f, 30.0f};
  BandUnit high_{0.001f, -8.0f, 40.0f};
};

}  // namespace

std::unique_ptr<ProcessorStrategy> make_v3_multiband() { return std::make_unique<V3MultiBand>(); }

}  // namespace qv::audio::whisper
