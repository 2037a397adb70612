// Decoding of the settings record from settings.json text or from a JSON value
// received by a command. Both apply the same rules; errors are the texts of
// settings_errors.hpp. Pure and thread-safe. A parsed value cannot show a
// repeated key and lists its keys sorted, so when an object has several faults
// the one reported may differ from the text's (the first in key order).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/json_tree.hpp"
#include "config/settings.hpp"

namespace qv::config {

template <class T>
using DecodeResult = std::expected<T, std::string>;

// The whole text must be one JSON object (white space may follow it).
DecodeResult<Settings> decode_settings_text(std::string_view text);
DecodeResult<Settings> decode_settings(const nlohmann::json& value);
DecodeResult<Settings> decode_settings(const JsonNode& value);

// A `MicPreference` list (both keys of every entry required).
DecodeResult<std::vector<MicPreference>> decode_mic_preferences(const nlohmann::json& value);
DecodeResult<std::vector<MicPreference>> decode_mic_preferences(const JsonNode& value);

}  // namespace qv::config
