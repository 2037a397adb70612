// Argument extraction for the commands, with the bridge's error texts:
//   missing key  "invalid args `{key}` for command `{cmd}`: command {cmd} missing required key {key}"
//   wrong type   "invalid args `{key}` for command `{cmd}`: {reader message}"
//                (e.g. "invalid type: integer `5`, expected a boolean")
//   byte payload "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"
// Keys are compared exactly. Optional arguments are none when absent or null.
// Pure and thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/call.hpp"

namespace qv::commands {

template <class T>
using ArgResult = std::expected<T, std::string>;

class ArgReader {
 public:
  // `call` must outlive the reader.
  explicit ArgReader(const Call& call) : call_(call) {}

  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // The value of a required key, for records that their owner decodes.
  ArgResult<Args> value(std::string_view key) const;

  // "invalid args `{key}` for command `{cmd}`: {inner}"
  std::string invalid(std::string_view key, std::string_view inner) const;

 private:
  // The value of `key`; none when absent. Fails only for a byte payload.
  ArgResult<const Args*> find(std::string_view key) const;
  std::string wrong_type(std::string_view key, const Args& value, std::string_view expected) const;

  const Call& call_;
};

}  // namespace qv::commands
