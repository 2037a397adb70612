// A JSON value that keeps object members in document order, repeated keys
// included, so that decoders can report a key given twice (nlohmann::json keeps
// only the last). Plain data; copyable.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::config {

struct JsonNode {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // Unsigned
  std::int64_t signed_value = 0;     // Signed (negative, or signed in a parsed nlohmann value)
  double float_value = 0;
  std::string string;
  std::vector<JsonNode> items;                             // Array
  std::vector<std::pair<std::string, JsonNode>> members;   // Object, in order, repeats kept

  // The first member named `key`, or null when there is none (or this is no object).
  const JsonNode* find(std::string_view key) const;
};

// Strict JSON text (RFC 8259, UTF-8) to a tree. Text after the value is an
// error, and nesting is limited to 128 levels. The error is the reader's message.
std::expected<JsonNode, std::string> parse_json_text(std::string_view text);

// The same tree from an already parsed value (which can hold no repeated keys,
// and whose object keys come sorted). The same nesting limit applies.
std::expected<JsonNode, std::string> json_node_from(const nlohmann::json& value);

}  // namespace qv::config
