// Small operations on the settings record. Pure except effective_api_key, which
// reads the environment; all are thread-safe.
#pragma once

#include <optional>
#include <string>

#include "config/env_config.hpp"
#include "config/settings.hpp"

namespace qv::config {

// The record used when no file is loaded. Its api_key stays absent: a key from
// the environment is resolved at use (effective_api_key), so it is never saved
// to settings.json nor shown to the UI.
Settings default_settings();

// The API key to send: the record's own, else QUILLVOX_/MURMELIN_API_KEY, else
// NEXT_PUBLIC_API_KEY. Call when the key is needed; never store the result.
std::optional<std::string> effective_api_key(const Settings& settings, const EnvConfig& env);
std::optional<std::string> effective_api_key(const Settings& settings);  // process environment

// Keeps the keyboard trigger's hotkey and `hotkey` equal: a blank trigger hotkey
// takes `hotkey` (or the default hotkey when that is blank too), then `hotkey`
// takes the trigger's.
void sync_keyboard_hotkey(Settings& settings);

// True when the settings enable the mouse or the touchpad trigger, the
// condition under which the trigger activity is held.
bool input_triggers_enabled(const Settings& settings);

// The keyboard trigger's hotkey (untrimmed) when the trigger is on and the text
// is not blank.
std::optional<std::string> keyboard_trigger_hotkey(const Settings& settings);

}  // namespace qv::config
