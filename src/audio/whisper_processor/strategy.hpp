// The whisper-mode processing strategies behind one interface. A strategy is
// used only under the whisper-processor lock, so it keeps no lock of its own.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace qv::audio::whisper {

class ProcessorStrategy {
 public:
  virtual ~ProcessorStrategy() = default;
  virtual std::string_view name() const = 0;
  // 16 kHz mono in, a new list out (its length may differ from the input's).
  virtual std::vector<float> process(std::span<const float> input) = 0;
  // Filter, gain and gate states back to their start values.
  virtual void reset() = 0;
  // A current gain in dB, for logging.
  virtual float gain_db() const = 0;
};

std::unique_ptr<ProcessorStrategy> make_passthrough();
std::unique_ptr<ProcessorStrategy> make_v1_basic();
std::unique_ptr<ProcessorStrategy> make_v2_spectral();
std::unique_ptr<ProcessorStrategy> make_v3_multiband();
std::unique_ptr<ProcessorStrategy> make_v4_spectral_domain();

}  // namespace qv::audio::whisper
