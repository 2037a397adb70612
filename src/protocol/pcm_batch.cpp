#include "protocol/pcm_batch.hpp"

#include <algorithm>
#include <cmath>

namespace qv::protocol {

std::int16_t pcm_sample_s16(float x) {
  if (std::isnan(x)) return 0;
  const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

void append_pcm_s16le(std::span<const float> samples, std::string& out) {
  out.reserve(out.size() + samples.size() * 2);
  for (float x : samples) {
    const auto v = static_cast<std::uint16_t>(pcm_sample_s16(x));
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  }
}

std::size_t pcm_batch_threshold(std::uint32_t sample_rate) {
  return std::max<std::size_t>(320, static_cast<std::size_t>(sample_rate) * 1200 / 1000);
}

}  // namespace qv::protocol
