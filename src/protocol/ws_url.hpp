// The parts of a ws:// or wss:// address that the transport needs. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/url.hpp"

namespace qv::protocol {

struct WsUrl {
  bool tls = false;
  std::string host;         // without IPv6 brackets
  std::string port;         // explicit, or "80" / "443"
  std::string host_header;  // host[:port] as the Host header must carry it
  std::string target;       // path and query, "/" at least
  bool host_is_ip = false;  // literal address: no SNI
  bool operator==(const WsUrl&) const = default;
};

// The address read once by config::read_clean_url (a form readers disagree
// on is refused with the reason), then taken apart: the connection goes
// exactly where the credential rule looked.
std::expected<WsUrl, std::string> parse_ws_url(std::string_view url);
// The same for an address already read; "unsupported scheme" unless ws(s).
std::expected<WsUrl, std::string> ws_url_from(const config::Url& url);

// The address with any user information ("user:password@") removed, for logs.
std::string url_for_log(std::string_view url);

}  // namespace qv::protocol
