// The unit of audio from capture to the send path: one slice of samples with
// the format they were captured in. Plain data.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::audio {

struct AudioChunk {
  std::vector<float> samples;      // nominally in [-1, 1], interleaved when channels > 1
  std::uint64_t timestamp_ms = 0;  // since the capture started
  std::uint32_t sample_rate = 16000;
  float rms = 0.0f;
  std::uint16_t channels = 1;
  bool above_threshold = false;
};

}  // namespace qv::audio
