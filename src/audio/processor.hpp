// Channel mixing and linear resampling of captured chunks to 16 kHz mono.
// One per recording, held in AppState behind its own lock: not thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "audio/audio_chunk.hpp"
#include "audio/capture_params.hpp"

namespace qv::audio {

class AudioProcessor {
 public:
  explicit AudioProcessor(const CaptureParams& params = {});

  // The chunk as 16 kHz mono, keeping its timestamp, rms and threshold flag;
  // nothing for an empty chunk. The read position carries over to the next
  // chunk, so consecutive chunks resample as one continuous signal.
  std::optional<AudioChunk> process(const AudioChunk& chunk);

  // The source rate the resampler is set up for; absent until the first chunk.
  std::optional<std::uint32_t> configured_rate() const { return configured_rate_; }
  double ratio() const { return ratio_; }
  double position() const { return position_; }
  float last_sample() const { return last_sample_; }

 private:
  void configure(std::uint32_t source_rate);

  std::optional<std::uint32_t> configured_rate_;
  std::uint64_t buffer_size_;
  std::uint32_t target_sample_rate_;
  float threshold_;
  std::uint16_t target_channels_;
  double ratio_ = 1.0;
  double position_ = 0.0;
  float last_sample_ = 0.0f;
};

// Each group of `channels` consecutive samples becomes their mean; a trailing
// incomplete group is also divided by `channels`.
std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

}  // namespace qv::audio
