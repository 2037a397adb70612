#include "commands/command_args.hpp"

#include <fmt/format.h>

#include "config/json_tree.hpp"
#include "config/settings_errors.hpp"

namespace qv::commands {

std::string ArgReader::invalid(std::string_view key, std::string_view inner) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, inner);
}

ArgResult<const Args*> ArgReader::find(std::string_view key) const {
  if (call_.bytes_payload)
    return std::unexpected(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       call_.name, key));
  if (!call_.args.is_object()) return nullptr;
  auto it = call_.args.find(key);
  return it == call_.args.end() ? nullptr : &*it;
}

std::string ArgReader::wrong_type(std::string_view key, const Args& value, std::string_view expected) const {
  auto node = config::json_node_from(value);
  const std::string seen = node ? config::decode_error::describe(*node) : std::string("value");
  return invalid(key, config::decode_error::invalid_type(seen, expected));
}

ArgResult<Args> ArgReader::value(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", call_.name, key)));
  return **v;
}

ArgResult<bool> ArgReader::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!v->is_boolean()) return std::unexpected(wrong_type(key, *v, "a boolean"));
  return v->get<bool>();
}

ArgResult<std::string> ArgReader::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!v->is_string()) return std::unexpected(wrong_type(key, *v, "a string"));
  return v->get<std::string>();
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return std::unexpected(wrong_type(key, **v, "a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

}  // namespace qv::commands
