// The microphone priority list as the settings view shows it: the saved list
// reconciled with the devices present. Pure and thread-safe.
#pragma once

#include <vector>

#include "audio/devices.hpp"
#include "config/settings.hpp"

namespace qv::commands {

// Keeps, in order, the saved entries that are the system default or a listed
// device; puts an enabled system-default entry in front when none is left;
// then appends, enabled and in the listing's order, every listed device not
// yet in the list.
std::vector<config::MicPreference> reconcile_mic_preferences(std::vector<config::MicPreference> saved,
                                                             const std::vector<audio::AudioDevice>& devices);

}  // namespace qv::commands
