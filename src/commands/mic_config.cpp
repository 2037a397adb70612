#include "commands/mic_config.hpp"

#include <algorithm>

namespace qv::commands {

std::vector<config::MicPreference> reconcile_mic_preferences(std::vector<config::MicPreference> saved,
                                                             const std::vector<audio::AudioDevice>& devices) {
  auto listed = [&](const std::string& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const audio::AudioDevice& d) { return d.id == id; });
  };
  auto known = [](const std::vector<config::MicPreference>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const config::MicPreference& p) { return p.device_id == id; });
  };
  std::erase_if(saved, [&](const config::MicPreference& p) {
    return p.device_id != config::kSystemDefaultDeviceId && !listed(p.device_id);
  });
  if (!known(saved, config::kSystemDefaultDeviceId))
    saved.insert(saved.begin(), config::MicPreference{config::kSystemDefaultDeviceId, true});
  for (const auto& d : devices)
    if (!known(saved, d.id)) saved.push_back(config::MicPreference{d.id, true});
  return saved;
}

}  // namespace qv::commands
