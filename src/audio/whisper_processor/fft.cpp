#include "audio/whisper_processor/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace qv::audio::whisper {

Fft::Fft(std::size_t size) : size_(size), bit_reverse_(size) {
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    bit_reverse_[i] = r;
  }
  for (std::size_t block = 2; block <= size; block *= 2) {
    for (std::size_t j = 0; j < block / 2; ++j) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(block);
      fwd_cos_.push_back(static_cast<float>(std::cos(-angle)));
      fwd_sin_.push_back(static_cast<float>(std::sin(-angle)));
      inv_cos_.push_back(static_cast<float>(std::cos(angle)));
      inv_sin_.push_back(static_cast<float>(std::sin(angle)));
    }
  }
}

void Fft::run(float* re, float* im, const std::vector<float>& cos_t, const std::vector<float>& sin_t) const {
  for (std::size_t i = 0; i < size_; ++i) {
    const std::size_t r = bit_reverse_[i];
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  std::size_t offset = 0;
  for (std::size_t block = 2; block <= size_; block *= 2) {
    const std::size_t half = block / 2;
    for (std::size_t start = 0; start < size_; start += block) {
      for (std::size_t j = 0; j < half; ++j) {
        const float wr = cos_t[offset + j];
        const float wi = sin_t[offset + j];
        const std::size_t a = start + j;
        const std::size_t b = a + half;
        const float tr = wr * re[b] - wi * im[b];
        const float ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
    offset += half;
  }
}

}  // namespace qv::audio::whisper
