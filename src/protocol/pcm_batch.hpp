// Raw PCM for a local service: float samples to 16-bit little-endian bytes,
// and the batch size below which bytes are held back. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::protocol {

// Clamped to [-1, 1], scaled by 32767, saturated; NaN gives 0.
std::int16_t pcm_sample_s16(float x);
// Appends two bytes per sample, low byte first.
void append_pcm_s16le(std::span<const float> samples, std::string& out);
// max(320, rate x 1200 / 1000) bytes: 600 ms of 16-bit audio at 16 kHz.
std::size_t pcm_batch_threshold(std::uint32_t sample_rate);

}  // namespace qv::protocol
