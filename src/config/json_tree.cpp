#include "config/json_tree.hpp"

#include <nlohmann/json.hpp>

#include "config/settings_errors.hpp"

namespace qv::config {
namespace {

constexpr std::size_t kMaxDepth = 128;

// Builds the tree from nlohmann's SAX events; the parser itself is iterative, so
// only our own depth limit bounds the recursion of later tree walks.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return add(JsonNode{}); }
  bool boolean(bool v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Bool;
    n.boolean = v;
    return add(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    JsonNode n;
    if (v >= 0) {
      n.kind = JsonNode::Kind::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(v);
    } else {
      n.kind = JsonNode::Kind::Signed;
      n.signed_value = v;
    }
    return add(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Unsigned;
    n.unsigned_value = v;
    return add(std::move(n));
  }
  bool number_float(number_float_t v, const string_t&) {
    JsonNode n;
    n.kind = JsonNode::Kind::Float;
    n.float_value = v;
    return add(std::move(n));
  }
  bool string(string_t& v) {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.string = std::move(v);
    return add(std::move(n));
  }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(decode_error::reader_message(ex.what()));
  }

  std::expected<JsonNode, std::string> result(bool ok) {
    if (!ok || !error_.empty()) {
      return std::unexpected(error_.empty() ? std::string("EOF while parsing a value") : error_);
    }
    return std::move(root_);
  }

 private:
  // Places a value where the parser is: the root, an array item or an object member.
  JsonNode* place(JsonNode&& n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      return &root_;
    }
    JsonNode* parent = stack_.back();
    if (parent->kind == JsonNode::Kind::Array) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent->members.back().second;
  }
  bool add(JsonNode&& n) {
    place(std::move(n));
    return true;
  }
  bool open(JsonNode::Kind kind) {
    if (stack_.size() >= kMaxDepth) return fail(std::string(decode_error::kRecursionLimit));
    JsonNode n;
    n.kind = kind;
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  JsonNode root_;
  std::vector<JsonNode*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

const JsonNode* JsonNode::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::expected<JsonNode, std::string> parse_json_text(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const std::exception& e) {
    return std::unexpected(decode_error::reader_message(e.what()));
  }
  return builder.result(ok);
}

namespace {

// Depth-limited copy; false when the value nests deeper than the text parser allows.
bool copy_node(const nlohmann::json& value, JsonNode& n, std::size_t depth) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      break;
    case T::boolean:
      n.kind = JsonNode::Kind::Bool;
      n.boolean = value.get<bool>();
      break;
    case T::number_integer: {
      const auto v = value.get<std::int64_t>();
      if (v >= 0) {
        n.kind = JsonNode::Kind::Unsigned;
        n.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        n.kind = JsonNode::Kind::Signed;
        n.signed_value = v;
      }
      break;
    }
    case T::number_unsigned:
      n.kind = JsonNode::Kind::Unsigned;
      n.unsigned_value = value.get<std::uint64_t>();
      break;
    case T::number_float:
      n.kind = JsonNode::Kind::Float;
      n.float_value = value.get<double>();
      break;
    case T::string:
      n.kind = JsonNode::Kind::String;
      n.string = value.get<std::string>();
      break;
    case T::array:
    case T::binary:
      if (depth >= kMaxDepth) return false;
      n.kind = JsonNode::Kind::Array;
      if (value.is_array()) {
        for (const auto& item : value) {
          n.items.emplace_back();
          if (!copy_node(item, n.items.back(), depth + 1)) return false;
        }
      }
      break;
    case T::object:
      if (depth >= kMaxDepth) return false;
      n.kind = JsonNode::Kind::Object;
      for (const auto& [k, v] : value.items()) {
        n.members.emplace_back(k, JsonNode{});
        if (!copy_node(v, n.members.back().second, depth + 1)) return false;
      }
      break;
  }
  return true;
}

}  // namespace

std::expected<JsonNode, std::string> json_node_from(const nlohmann::json& value) {
  JsonNode n;
  if (!copy_node(value, n, 0)) return std::unexpected(std::string(decode_error::kRecursionLimit));
  return n;
}

}  // namespace qv::config
