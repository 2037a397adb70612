// The unit of audio from capture to processing: 40 ms of interleaved samples
// at the device's own rate and channel count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::audio {

struct AudioChunk {
  std::vector<float> samples;      // interleaved, in [-1, 1]
  std::uint64_t timestamp_ms = 0;  // since the capture started
  std::uint32_t sample_rate = 0;
  float rms = 0.0f;
  std::uint16_t channels = 1;
  bool above_threshold = false;
};

// sqrt(mean of squares); 0 for an empty span.
float compute_rms(std::span<const float> samples);

}  // namespace qv::audio
