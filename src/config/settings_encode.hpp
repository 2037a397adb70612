// The JSON form of the settings record, shared by settings.json and the
// `get_settings` answer: 34 keys in declaration order (never audio_device_id),
// null for absent optionals. Pure and thread-safe.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"

namespace qv::config {

nlohmann::ordered_json settings_to_json(const Settings& settings);

// The file form: two-blank indentation, no line break after the closing brace.
// Fails with the encoder's message (e.g. a text that is not valid UTF-8).
std::expected<std::string, std::string> settings_to_file_text(const Settings& settings);

}  // namespace qv::config
