// The capture parameters a recording starts with. Only the threshold affects
// capture; the device is always opened at its own format.
#pragma once

#include <cstdint>

namespace qv::audio {

struct CaptureParams {
  std::uint64_t buffer_size = 1024;
  std::uint32_t sample_rate = 16000;
  float threshold = 0.01f;
  std::uint16_t channels = 1;
};

}  // namespace qv::audio
