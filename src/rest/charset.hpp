// Turning an HTTP answer's bytes into UTF-8 text the way a browser would: the
// "charset" parameter of the Content-Type names the encoding by one of the
// Encoding Standard's labels; a byte-order mark overrides it and is removed;
// no label, or one the standard does not know, means UTF-8. Bytes that are
// not valid in the encoding become U+FFFD. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::rest {

// The value of the "charset" parameter of a Content-Type, unquoted; none
// when absent.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The iconv name of the encoding an Encoding Standard label names (labels are
// matched ignoring ASCII case and surrounding blanks); none for an unknown one.
std::optional<std::string_view> encoding_for_label(std::string_view label);

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace qv::rest
