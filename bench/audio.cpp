// Per-frame cost of the audio hot paths, reported also as seconds of CPU per
// second of audio (the `cost_per_audio_s` counter; 0.01 = 1 % of one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/opus_encoder.hpp"
#include "audio/silero_vad.hpp"
#include "audio/vad.hpp"
#include "build_paths.hpp"
#include "core/env/env_source.hpp"

namespace {

using namespace qv::audio;

// Two seconds of a voiced-like signal (harmonics under a syllable envelope,
// pauses, a little noise) so the detectors take every path.
std::vector<float> test_signal() {
  std::vector<float> out(32000);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / 16000.0;
    const double envelope = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 140.0 * h * t) / h;
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<float>(0.15 * envelope * v + 0.002 * (int32_t(seed) / 2147483648.0));
  }
  return out;
}

void report(benchmark::State& state, std::size_t frame_samples) {
  state.counters["cost_per_audio_s"] = benchmark::Counter(
      double(frame_samples) / 16000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EnergyVadFrame(benchmark::State& state) {
  const auto signal = test_signal();
  VoiceActivityDetector vad(VadConfig::energy());
  const std::size_t n = vad.frame_samples();
  std::size_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vad.process_frame(std::span<const float>(signal).subspan(pos, n)));
    pos = pos + 2 * n > signal.size() ? 0 : pos + n;
  }
  report(state, n);
}
BENCHMARK(BM_EnergyVadFrame);

void BM_SileroFrame(benchmark::State& state) {
  qv::env::MapEnv env{{"SILERO_VAD_MODEL_PATH", QV_VAD_MODEL}};
  auto vad = SileroVad::load(SileroSources{&env, std::nullopt, std::nullopt, {QV_ORT_LIBRARY}, {}});
  if (!vad) {
    state.SkipWithError(vad.error().c_str());
    return;
  }
  const auto signal = test_signal();
  const std::size_t n = SileroVad::kFrameSamples;
  std::size_t pos = 0;
  for (auto _ : state) {
    auto p = vad->infer(std::span<const float>(signal).subspan(pos, n));
    benchmark::DoNotOptimize(p);
    pos = pos + 2 * n > signal.size() ? 0 : pos + n;
  }
  report(state, n);
}
BENCHMARK(BM_SileroFrame)->Unit(benchmark::kMicrosecond);

void BM_OpusFrame(benchmark::State& state) {
  const auto frame_ms = static_cast<std::uint16_t>(state.range(0));
  auto enc = OpusEncoder::create({.bitrate = 24000, .frame_ms = frame_ms, .complexity = 5});
  if (!enc) {
    state.SkipWithError(enc.error().message().c_str());
    return;
  }
  const auto signal = test_signal();
  const std::size_t n = enc->frame_samples();
  std::size_t pos = 0;
  for (auto _ : state) {
    auto packets = enc->encode(std::span<const float>(signal).subspan(pos, n));
    benchmark::DoNotOptimize(packets);
    pos = pos + 2 * n > signal.size() ? 0 : pos + n;
  }
  report(state, n);
}
BENCHMARK(BM_OpusFrame)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
