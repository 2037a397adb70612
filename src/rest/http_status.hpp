// Status codes as texts for messages: the code, one blank and its standard
// reason phrase ("404 Not Found"), or "<unknown status code>" for a code
// without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::rest {

std::optional<std::string_view> reason_phrase(int code);
std::string status_text(int code);

}  // namespace qv::rest
