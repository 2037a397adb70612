#include "config/settings_errors.hpp"

#include <fmt/format.h>

namespace qv::config::decode_error {

namespace {

std::string float_text(double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string describe(const JsonNode& n) {
  using Kind = JsonNode::Kind;
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Kind::Unsigned: return fmt::format("integer `{}`", n.unsigned_value);
    case Kind::Signed: return fmt::format("integer `{}`", n.signed_value);
    case Kind::Float: return fmt::format("floating point `{}`", float_text(n.float_value));
    case Kind::String: return "string " + quoted(n.string);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string missing_field(std::string_view field) { return fmt::format(fmt::runtime(kMissingField), field); }

std::string duplicate_field(std::string_view field) { return fmt::format(fmt::runtime(kDuplicateField), field); }

std::string unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "there are no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return fmt::format(fmt::runtime(kUnknownVariant), value, list);
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format(fmt::runtime(kInvalidType), unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format(fmt::runtime(kInvalidValue), unexpected, expected);
}

std::string unsupported_animation_mode(std::string_view text) {
  return fmt::format(fmt::runtime(kUnsupportedAnimationMode), text);
}

std::string no_untagged_variant(std::string_view enum_name) {
  return fmt::format(fmt::runtime(kNoUntaggedVariant), enum_name);
}

std::string reader_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  // The parser quotes the text it stopped in, which may be a credential.
  if (auto quote = what.find("; last read: "); quote != std::string_view::npos) what = what.substr(0, quote);
  return std::string(what);
}

}  // namespace qv::config::decode_error
