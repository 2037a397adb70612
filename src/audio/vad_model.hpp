// A voice-activity model judged frame by frame (the Silero model, or a
// scripted fake in tests). Used by one thread at a time.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace qv::audio {

class VadModel {
 public:
  virtual ~VadModel() = default;
  // Speech probability of one frame of `frame_samples()` 16 kHz samples, or
  // the model's error text. The model keeps recurrent state between calls.
  virtual std::expected<float, std::string> infer(std::span<const float> frame) = 0;
  // Forgets the recurrent state (after a microphone switch).
  virtual void reset() = 0;
  virtual std::size_t frame_samples() const = 0;
};

}  // namespace qv::audio
