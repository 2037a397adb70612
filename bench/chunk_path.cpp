// The capture-to-send chunk path per second of audio: 25 chunks of 48 kHz
// stereo through the resampler, (whisper mode) the enhancement strategy, the
// energy detector and the Opus encoder. Each stage is also measured alone on
// the same second, so the whole can be compared with the sum of its parts.
// Time per iteration = CPU time per second of audio (1 ms = 0.1 % of a core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "audio/opus_encoder.hpp"
#include "audio/processor.hpp"
#include "audio/vad.hpp"
#include "audio/whisper_processor.hpp"

namespace {

using namespace qv::audio;
using qv::config::WhisperStrategy;

constexpr int kChunksPerSecond = 25;

// One second of a voiced-like 48 kHz stereo signal with pauses, as 40 ms chunks.
std::vector<AudioChunk> second_of_chunks(float level) {
  std::vector<AudioChunk> chunks;
  std::uint32_t seed = 11;
  for (int c = 0; c < kChunksPerSecond; ++c) {
    AudioChunk chunk;
    chunk.samples.resize(3840);
    for (std::size_t f = 0; f < 1920; ++f) {
      const double t = double(c * 1920 + f) / 48000.0;
      const double envelope = std::max(0.0, std::sin(2 * std::numbers::pi * 2.5 * t));
      double v = 0;
      for (int h = 1; h <= 6; ++h) v += std::sin(2 * std::numbers::pi * 140.0 * h * t) / h;
      seed = seed * 1664525u + 1013904223u;
      const auto s = static_cast<float>(level * envelope * v + 0.002 * (std::int32_t(seed) / 2147483648.0));
      chunk.samples[2 * f] = chunk.samples[2 * f + 1] = s;
    }
    chunk.sample_rate = 48000;
    chunk.channels = 2;
    chunk.timestamp_ms = std::uint64_t(c) * 40;
    chunk.rms = compute_rms(chunk.samples);
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<std::vector<float>> resampled(const std::vector<AudioChunk>& chunks) {
  AudioProcessor p;
  std::vector<std::vector<float>> out;
  for (const auto& c : chunks) out.push_back(p.process(c)->samples);
  return out;
}

std::optional<WhisperStrategy> strategy_of(std::int64_t arg) {
  if (arg < 0) return std::nullopt;
  return static_cast<WhisperStrategy>(arg);
}
const char* label_of(std::int64_t arg) {
  static const char* names[] = {"None", "V1Basic", "V2Spectral", "V3MultiBand", "V4SpectralDomain"};
  return arg < 0 ? "normal" : names[arg];
}

// The whole path; arg -1 is normal mode (no enhancement).
void BM_ChunkPath(benchmark::State& state) {
  const auto strategy = strategy_of(state.range(0));
  const auto chunks = second_of_chunks(strategy ? 0.01f : 0.15f);
  AudioProcessor processor;
  std::optional<WhisperProcessor> whisper;
  if (strategy) whisper.emplace(*strategy);
  VoiceActivityDetector vad(strategy ? VadConfig::whisper() : VadConfig::energy());
  auto encoder = OpusEncoder::create({});
  std::vector<float> frames;
  std::size_t packets = 0;
  for (auto _ : state) {
    for (const auto& chunk : chunks) {
      auto out = processor.process(chunk);
      auto samples = std::move(out->samples);
      if (whisper) samples = whisper->process(samples);
      frames.insert(frames.end(), samples.begin(), samples.end());
      std::size_t offset = 0;
      while (frames.size() - offset >= vad.frame_samples()) {
        auto decision = vad.process_frame(std::span(frames).subspan(offset, vad.frame_samples()));
        offset += vad.frame_samples();
        for (const auto& f : decision.frames) packets += encoder->encode(f)->size();
      }
      frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(offset));
    }
  }
  state.SetLabel(label_of(state.range(0)));
  state.counters["packets_per_s"] = benchmark::Counter(double(packets) / double(state.iterations()));
}
BENCHMARK(BM_ChunkPath)->DenseRange(-1, 4)->Unit(benchmark::kMicrosecond);

void BM_Part_Resample(benchmark::State& state) {
  const auto chunks = second_of_chunks(0.15f);
  AudioProcessor processor;
  for (auto _ : state)
    for (const auto& c : chunks) benchmark::DoNotOptimize(processor.process(c));
}
BENCHMARK(BM_Part_Resample)->Unit(benchmark::kMicrosecond);

void BM_Part_Whisper(benchmark::State& state) {
  const auto input = resampled(second_of_chunks(0.01f));
  WhisperProcessor whisper(static_cast<WhisperStrategy>(state.range(0)));
  for (auto _ : state)
    for (const auto& c : input) benchmark::DoNotOptimize(whisper.process(c));
  state.SetLabel(label_of(state.range(0)));
}
BENCHMARK(BM_Part_Whisper)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_Part_EnergyVad(benchmark::State& state) {
  std::vector<float> flat;
  for (const auto& c : resampled(second_of_chunks(0.15f))) flat.insert(flat.end(), c.begin(), c.end());
  VoiceActivityDetector vad(VadConfig::energy());
  for (auto _ : state)
    for (std::size_t o = 0; o + 320 <= flat.size(); o += 320)
      benchmark::DoNotOptimize(vad.process_frame(std::span(flat).subspan(o, 320)));
}
BENCHMARK(BM_Part_EnergyVad)->Unit(benchmark::kMicrosecond);

void BM_Part_Opus(benchmark::State& state) {
  std::vector<float> flat;
  for (const auto& c : resampled(second_of_chunks(0.15f))) flat.insert(flat.end(), c.begin(), c.end());
  auto encoder = OpusEncoder::create({});
  for (auto _ : state) benchmark::DoNotOptimize(encoder->encode(flat));
}
BENCHMARK(BM_Part_Opus)->Unit(benchmark::kMicrosecond);

}  // namespace
