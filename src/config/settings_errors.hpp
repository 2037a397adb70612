// Every message the settings decoder can give, in one table. They follow the
// wording of the JSON reader the settings file format grew up with, because the
// texts reach the log and the answer of `update_settings`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/json_tree.hpp"

namespace qv::config::decode_error {

inline constexpr std::string_view kMissingField = "missing field `{}`";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected {}";
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
inline constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
inline constexpr std::string_view kUnsupportedAnimationMode = "unsupported voice_input_animation_mode: {}";
inline constexpr std::string_view kNoUntaggedVariant = "data did not match any variant of untagged enum {}";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
// Lists the accepted names as "`a` or `b`" or "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected);
// `unexpected` describes the value received, e.g. "integer `5`", "string \"x\"", "null".
std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string unsupported_animation_mode(std::string_view text);
std::string no_untagged_variant(std::string_view enum_name);
// How the reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const JsonNode& value);

// The JSON parser's own message without its "[json.exception.…] " prefix and
// without the quote of the text it stopped in.
std::string reader_message(std::string_view what);

}  // namespace qv::config::decode_error
