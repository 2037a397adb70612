#include "config/credential_policy.hpp"

#include <arpa/inet.h>

#include <algorithm>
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

bool may_carry_credentials(const Url& url) {
  // The streaming endpoint speaks ws/wss over the same transports.
  const bool secure = url.scheme == "https" || url.scheme == "wss";
  const bool plain = url.scheme == "http" || url.scheme == "ws";
  return secure || (plain && is_loopback_host(url.host));
}

bool may_carry_credentials(std::string_view url) {
  const auto parsed = read_clean_url(url);
  return parsed && may_carry_credentials(*parsed);
}

bool is_token_text(std::string_view token) {
  auto base64url = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  return !token.empty() && std::ranges::all_of(token, [&](char c) { return base64url(c) || c == '.'; });
}

bool is_clean_credential(std::string_view credential) {
  return !credential.empty() && std::ranges::all_of(credential, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

}  // namespace qv::config
