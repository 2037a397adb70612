// Text that crosses from the process into the shell's pages: program
// arguments that carry deep links, and the JSON text of events. Both come
// from outside (the command line, other applications, the service) and may
// hold bytes that are not UTF-8, which the page's JSON cannot carry.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace qv::platform {

// The arguments from index `from` on that begin with "`scheme`:", in order,
// with invalid UTF-8 replaced by U+FFFD. None when `scheme` is empty.
Json deep_link_arguments(const std::vector<std::string>& args, std::size_t from, std::string_view scheme);

// The JSON text a page receives for `value`. Strings that are not valid UTF-8
// are written with U+FFFD in place of the bad bytes rather than failing the
// whole event; never throws.
std::string page_json_text(const Json& value);
std::string page_json_text(const nlohmann::ordered_json& value);

}  // namespace qv::platform
