#include "audio/devices.hpp"

#include <algorithm>
#include <set>

#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::audio::devices";
constexpr std::uint32_t kCandidateRates[] = {16000, 22050, 44100, 48000, 96000};

void add_once(std::vector<std::uint32_t>& rates, std::uint32_t rate) {
  if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
}
}  // namespace

std::optional<AudioDevice> AudioDevice::from_device(const platform::InputDevice& device, bool is_default) {
  auto name = device.name();
  if (!name) {
    QV_WARN(kTarget, "Failed to read audio device name: {}", name.error());
    return std::nullopt;
  }
  AudioDevice d;
  d.id = *name;
  d.name = *name;
  d.is_default = is_default;
  if (auto ranges = device.input_ranges()) {
    for (const auto& r : *ranges) {
      for (auto rate : kCandidateRates)
        if (r.min_rate <= rate && rate <= r.max_rate) add_once(d.sample_rates, rate);
      d.max_channels = std::max(d.max_channels, r.channels);
    }
  } else {
    QV_WARN(kTarget, "Failed to query supported input configs for audio device: {}", ranges.error());
    if (auto config = device.default_input_config()) {
      add_once(d.sample_rates, config->sample_rate);
      d.max_channels = std::max<std::uint16_t>(config->channels, 1);
    }
  }
  std::sort(d.sample_rates.begin(), d.sample_rates.end());
  return d;
}

nlohmann::ordered_json AudioDevice::to_json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["name"] = name;
  j["is_default"] = is_default;
  j["sample_rates"] = sample_rates;
  j["max_channels"] = max_channels;
  return j;
}

Result<std::vector<AudioDevice>> list_input_devices(platform::AudioInput& input) {
  std::vector<AudioDevice> out;
  std::set<std::string> seen;
  std::optional<std::string> default_name;
  if (auto def = input.default_input_device()) {
    if (auto name = def->name()) {
      default_name = *name;
      if (auto d = AudioDevice::from_device(*def, true)) {
        seen.insert(d->name);
        out.push_back(std::move(*d));
      }
    }
  }
  auto devices = input.input_devices();
  if (!devices) return fail(AudioError::device_enumeration(devices.error()));
  for (const auto& device : *devices) {
    auto name = device->name();
    if (!name) {
      QV_WARN(kTarget, "Skipping audio device with unreadable name");
      continue;
    }
    if (seen.contains(*name)) continue;
    if (auto d = AudioDevice::from_device(*device, default_name == *name)) {
      seen.insert(d->name);
      out.push_back(std::move(*d));
    }
  }
  return out;
}

}  // namespace qv::audio
