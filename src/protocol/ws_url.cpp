#include "protocol/ws_url.hpp"

#include <boost/asio/ip/address.hpp>

namespace qv::protocol {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::unexpected(std::string("missing scheme"));
  auto scheme = lower(url.substr(0, scheme_end));
  WsUrl out;
  if (scheme == "wss") out.tls = true;
  else if (scheme != "ws") return std::unexpected("unsupported scheme " + scheme);
  auto rest = url.substr(scheme_end + 3);
  auto auth_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, auth_end);
  out.target = auth_end == std::string_view::npos ? "/" : std::string(rest.substr(auth_end));
  if (auto hash = out.target.find('#'); hash != std::string::npos) out.target.erase(hash);
  if (out.target.empty() || out.target[0] != '/') out.target.insert(0, "/");
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("unterminated IPv6 address"));
    out.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected(std::string("invalid authority"));
      port = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::unexpected(std::string("missing host"));
  for (char c : port)
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid port"));
  if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) > 65535))
    return std::unexpected(std::string("invalid port"));
  out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
  boost::system::error_code ec;
  boost::asio::ip::make_address(out.host, ec);
  out.host_is_ip = !ec;
  std::string bracketed = out.host.find(':') != std::string::npos ? "[" + out.host + "]" : out.host;
  out.host_header = port.empty() ? bracketed : bracketed + ":" + std::string(port);
  return out;
}

std::string url_for_log(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto start = scheme_end + 3;
  auto auth_end = url.find_first_of("/?#", start);
  auto authority = url.substr(start, auth_end == std::string_view::npos ? std::string_view::npos : auth_end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

}  // namespace qv::protocol
