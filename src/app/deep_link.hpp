// Deep links of the product's scheme: the sign-in callback
// "quillvox://auth/callback?token=…" and anything else, which is only logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell.hpp"

namespace qv::app {

// Form-encoded pairs ("a=1&b=x+y%21"): "+" is a blank, percent escapes are
// decoded (a broken escape stays as written), invalid UTF-8 becomes U+FFFD.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

struct CallbackParse {
  bool is_callback = false;           // begins with the callback URL and has a query
  std::size_t query_length = 0;       // bytes of the query
  std::optional<std::string> token;   // the last `token` value
};
CallbackParse parse_auth_callback(std::string_view url);

// The URL as it may appear in a log: the query and fragment are replaced by
// their length, since they can carry the sign-in token.
std::string redact_url(std::string_view url);

// The "deep-link://new-url" listener: payload is a list of URLs.
void on_deep_link(platform::Shell& shell, const platform::Json& payload);

}  // namespace qv::app
