// The whisper-mode processor held in AppState: the strategy object plus the
// setting value it was built for. Used only under AppState's lock.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/whisper_processor/strategy.hpp"
#include "config/settings.hpp"

namespace qv::audio {

// "None-Passthrough", "V1-Basic", ...: the names used in log lines.
std::string_view display_name(config::WhisperStrategy strategy);

class WhisperProcessor {
 public:
  // Absent means the default, V2Spectral.
  explicit WhisperProcessor(std::optional<config::WhisperStrategy> strategy);

  config::WhisperStrategy kind() const { return kind_; }
  std::string_view name() const { return strategy_->name(); }
  std::vector<float> process(std::span<const float> input) { return strategy_->process(input); }
  void reset() { strategy_->reset(); }
  float gain_db() const { return strategy_->gain_db(); }

 private:
  config::WhisperStrategy kind_;
  std::unique_ptr<whisper::ProcessorStrategy> strategy_;
};

}  // namespace qv::audio
