#include "config/credential_policy.hpp"

#include <arpa/inet.h>

#include <string>

#include "config/text.hpp"
#include "config/url.hpp"

namespace qv::config {

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string h = ascii_lower(host);
  if (h == "localhost") return true;
  unsigned char addr[16];
  if (inet_pton(AF_INET, h.c_str(), addr) == 1) return addr[0] == 127;
  if (inet_pton(AF_INET6, h.c_str(), addr) == 1) {
    for (int i = 0; i < 15; ++i)
      if (addr[i] != 0) return false;
    return addr[15] == 1;
  }
  return false;
}

bool may_carry_credentials(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed) return false;
  // The streaming endpoint speaks ws/wss over the same transports.
  const bool secure = parsed->scheme == "https" || parsed->scheme == "wss";
  const bool plain = parsed->scheme == "http" || parsed->scheme == "ws";
  return secure || (plain && is_loopback_host(parsed->host));
}

}  // namespace qv::config
