// Callback requests and deep links, the two ways a sign-in token arrives.
// Properties: a token either path accepts is base64url and "." only, so it
// can never add a header line; a refresh token accepted is printable ASCII;
// the event payload is JSON that gives back the exact tokens; the logged form
// of a link never holds its query.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/deep_link.hpp"
#include "auth/callback_request.hpp"
#include "config/credential_policy.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_property.hpp"

namespace {

void check_callback_request(std::string_view received) {
  const std::string line = qv::auth::first_request_line(received);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  if (!qv::auth::is_callback_request(line)) return;
  const auto tokens = qv::auth::parse_callback_query(line);
  if (!tokens.token || !qv::auth::is_well_formed_token(*tokens.token)) return;
  FUZZ_CHECK(qv::config::is_token_text(*tokens.token));
  if (tokens.refresh_token && !qv::auth::is_well_formed_refresh_token(*tokens.refresh_token)) return;
  if (tokens.refresh_token) FUZZ_CHECK(qv::config::is_clean_credential(*tokens.refresh_token));
  const auto payload = nlohmann::json::parse(qv::auth::callback_payload(*tokens.token, tokens.refresh_token));
  FUZZ_CHECK(payload["token"] == *tokens.token);
  if (tokens.refresh_token) FUZZ_CHECK(payload["refreshToken"] == *tokens.refresh_token);
}

void check_deep_link(std::string_view url) {
  const auto cb = qv::app::parse_auth_callback(url);
  if (cb.token) FUZZ_CHECK(qv::text::is_valid_utf8(*cb.token));
  if (cb.token && qv::auth::is_well_formed_token(*cb.token)) {
    FUZZ_CHECK(qv::config::is_token_text(*cb.token));
    FUZZ_CHECK(cb.token->find_first_of("\r\n ") == std::string::npos);
  }
  // Nothing past "?" or "#" survives but a byte count.
  const std::string shown = qv::app::redact_url(url);
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) {
    FUZZ_CHECK(shown.starts_with(url.substr(0, cut + 1)));
    FUZZ_CHECK(shown.size() - (cut + 1) <= std::string_view("<18446744073709551615 bytes redacted>").size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_callback_request(input);
  check_deep_link(input);
  return 0;
}
