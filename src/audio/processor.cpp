#include "audio/processor.hpp"

#include <cmath>

#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::audio::processor";
}

AudioProcessor::AudioProcessor(const CaptureParams& params)
    : buffer_size_(params.buffer_size),
      target_sample_rate_(params.sample_rate),
      threshold_(params.threshold),
      target_channels_(params.channels) {}

void AudioProcessor::configure(std::uint32_t source_rate) {
  ratio_ = static_cast<double>(target_sample_rate_) / static_cast<double>(source_rate);
  position_ = 0.0;
  last_sample_ = 0.0f;
  configured_rate_ = source_rate;
  QV_INFO(kTarget, "Initialized linear resampler: {} Hz -> {} Hz (ratio: {:.4f})", source_rate, target_sample_rate_,
          ratio_);
}

std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  std::vector<float> mono;
  mono.reserve((interleaved.size() + channels - 1) / channels);
  for (std::size_t i = 0; i < interleaved.size(); i += channels) {
    float sum = 0.0f;
    for (std::size_t c = i; c < i + channels && c < interleaved.size(); ++c) sum += interleaved[c];
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

std::optional<AudioChunk> AudioProcessor::process(const AudioChunk& chunk) {
  if (chunk.sample_rate == 0) return std::nullopt;
  if (configured_rate_ != chunk.sample_rate) configure(chunk.sample_rate);
  std::vector<float> mono = mix_to_mono(chunk.samples, chunk.channels);
  if (mono.empty()) return std::nullopt;

  AudioChunk out;
  out.timestamp_ms = chunk.timestamp_ms;
  out.rms = chunk.rms;
  out.above_threshold = chunk.above_threshold;
  out.sample_rate = target_sample_rate_;
  out.channels = 1;
  if (std::abs(ratio_ - 1.0) < 0.001) {
    out.samples = std::move(mono);
    return out;
  }

  // The position is relative to mono[0]; a position in [-1, 0) lies between
  // the previous chunk's last sample and mono[0]. Interpolation stops where
  // the next input sample is not there yet, and the rest of the step is
  // carried, so no sample is repeated or skipped at chunk boundaries.
  const double step = 1.0 / ratio_;
  const std::size_t n = mono.size();
  const double end = static_cast<double>(n - 1);
  double p = position_;
  out.samples.reserve(static_cast<std::size_t>((end - p) / step) + 2);
  while (p < end) {
    if (p < 0.0) {
      const float f = static_cast<float>(p + 1.0);
      out.samples.push_back(last_sample_ * (1.0f - f) + mono[0] * f);
    } else {
      const auto i = static_cast<std::size_t>(p);
      const float f = static_cast<float>(p - static_cast<double>(i));
      out.samples.push_back(mono[i] * (1.0f - f) + mono[i + 1] * f);
    }
    p += step;
  }
  position_ = p - static_cast<double>(n);
  last_sample_ = mono[n - 1];
  if (out.samples.empty()) return std::nullopt;
  return out;
}

}  // namespace qv::audio
