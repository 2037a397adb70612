// The microphones the user can choose from, as the web UI and the self-check
// see them. Log target murmelin_lib::audio::devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errors/app_error.hpp"
#include "platform/audio_input.hpp"

namespace qv::audio {

struct AudioDevice {
  std::string id;  // the device name; what mic_preferences store
  std::string name;
  bool is_default = false;
  std::vector<std::uint32_t> sample_rates;  // of 16000, 22050, 44100, 48000, 96000; ascending
  std::uint16_t max_channels = 1;

  // Absent when the device's name cannot be read.
  static std::optional<AudioDevice> from_device(const platform::InputDevice& device, bool is_default);
  // Exactly the keys id, name, is_default, sample_rates, max_channels, in that order.
  nlohmann::ordered_json to_json() const;
  bool operator==(const AudioDevice&) const = default;
};

// The default device first, then the other input devices in the layer's
// order; unreadable and repeated names are skipped.
Result<std::vector<AudioDevice>> list_input_devices(platform::AudioInput& input);

}  // namespace qv::audio
