// The parts of a ws:// or wss:// address that the transport needs. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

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

std::expected<WsUrl, std::string> parse_ws_url(std::string_view url);

// The address with any user information ("user:password@") removed, for logs.
std::string url_for_log(std::string_view url);

}  // namespace qv::protocol
