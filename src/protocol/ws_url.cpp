#include "protocol/ws_url.hpp"

#include <boost/asio/ip/address.hpp>

namespace qv::protocol {

std::expected<WsUrl, std::string> ws_url_from(const config::Url& url) {
  WsUrl out;
  if (url.scheme == "wss") out.tls = true;
  else if (url.scheme != "ws") return std::unexpected("unsupported scheme " + url.scheme);
  // The normal form keeps IPv6 literals in brackets; the resolver wants them bare.
  const bool bracketed = url.host.starts_with('[');
  out.host = bracketed ? url.host.substr(1, url.host.size() - 2) : url.host;
  out.port = std::to_string(url.port.value_or(out.tls ? 443 : 80));
  out.host_header = url.port ? url.host + ":" + out.port : url.host;
  out.target = url.path.empty() ? "/" : url.path;
  if (url.query) out.target += "?" + *url.query;
  boost::system::error_code ec;
  boost::asio::ip::make_address(out.host, ec);
  out.host_is_ip = !ec;
  return out;
}

std::expected<WsUrl, std::string> parse_ws_url(std::string_view url) {
  auto read = config::read_clean_url(url);
  if (!read) return std::unexpected(read.error());
  return ws_url_from(*read);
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
