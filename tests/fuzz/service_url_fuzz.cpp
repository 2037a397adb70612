// Service addresses through the credential rule and the transports' readings.
// Properties: what the one reader accepts has a normal form that reads back
// the same and holds nothing readers disagree on; the WebSocket transport and
// libcurl find in that normal form the scheme and host the rule judged; text
// with a backslash or a byte at or below 0x20 is refused.
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/credential_policy.hpp"
#include "config/url.hpp"
#include "fuzz_property.hpp"
#include "protocol/ws_url.hpp"

namespace {

bool unclean(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return true;
  return false;
}

std::string curl_part(CURLU* u, CURLUPart part) {
  char* v = nullptr;
  std::string out;
  if (curl_url_get(u, part, &v, 0) == CURLUE_OK && v) out = v;
  curl_free(v);
  return out;
}

// libcurl's scheme and host of the normal form, lower case as the rule has them.
void check_curl_reading(const qv::config::Url& url, const std::string& normal) {
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, normal.c_str(), 0) == CURLUE_OK) {
    FUZZ_CHECK(curl_part(u, CURLUPART_SCHEME) == url.scheme);
    std::string host = curl_part(u, CURLUPART_HOST);
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    FUZZ_CHECK(host == url.host);
  }
  curl_url_cleanup(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = qv::config::read_clean_url(text);
  if (!url) {
    FUZZ_CHECK(!qv::config::may_carry_credentials(text));
    FUZZ_CHECK(!qv::protocol::parse_ws_url(text));
    return 0;
  }
  FUZZ_CHECK(!unclean(text));
  const std::string normal = url->to_string();
  FUZZ_CHECK(!unclean(normal));
  const auto again = qv::config::read_clean_url(normal);
  FUZZ_CHECK(again && again->to_string() == normal && again->host == url->host);
  FUZZ_CHECK(qv::config::may_carry_credentials(text) == qv::config::may_carry_credentials(*url));
  if (url->scheme == "ws" || url->scheme == "wss") {
    const auto ws = qv::protocol::ws_url_from(*url);
    FUZZ_CHECK(ws.has_value());
    const auto bare = url->host.starts_with('[') ? url->host.substr(1, url->host.size() - 2) : url->host;
    FUZZ_CHECK(ws->host == bare);
    FUZZ_CHECK(ws->tls == (url->scheme == "wss"));
  }
  if (url->scheme == "http" || url->scheme == "https") check_curl_reading(*url, normal);
  return 0;
}
