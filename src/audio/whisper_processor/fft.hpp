// In-place radix-2 complex FFT of a fixed power-of-two size with precomputed
// twiddles. No scaling in either direction. Not thread-safe per object.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::audio::whisper {

class Fft {
 public:
  // `size` must be a power of two, at least 2.
  explicit Fft(std::size_t size);

  std::size_t size() const { return size_; }
  // re and im must hold size() values each.
  void forward(float* re, float* im) const { run(re, im, fwd_cos_, fwd_sin_); }
  void inverse(float* re, float* im) const { run(re, im, inv_cos_, inv_sin_); }

 private:
  void run(float* re, float* im, const std::vector<float>& cos_t, const std::vector<float>& sin_t) const;

  std::size_t size_;
  std::vector<std::size_t> bit_reverse_;
  // Twiddles of every stage, stage after stage (b/2 per block size b).
  std::vector<float> fwd_cos_, fwd_sin_, inv_cos_, inv_sin_;
};

}  // namespace qv::audio::whisper
