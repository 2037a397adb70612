// A small absolute-URL parser for the service addresses: scheme://[userinfo@]
// host[:port][/path][?query][#fragment], with IPv6 literals. Serialises in the
// usual normal form: lower-case scheme and host, default port dropped, "/" as the
// empty path of http(s)/ws(s)/ftp, dot segments resolved, unsafe characters
// percent-encoded. Hosts with non-ASCII characters are rejected. Pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::config {

struct Url {
  std::string scheme;    // lower case
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::string host;      // lower case; IPv6 literals in brackets, in their short form
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // None when `text` is not an absolute URL of the form above.
  static std::optional<Url> parse(std::string_view text);

  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // Replaces the scheme, dropping the port when it is the new scheme's default.
  void set_scheme(std::string_view new_scheme);
  std::string to_string() const;
};

// The one reading of a service address that decides both whether a
// credential may go there and where the connection goes: the connection uses
// the normal form (`to_string`) of this result, never the text it came from.
// Text that readers of addresses disagree on is refused with the reason: a
// backslash, a scheme without exactly "//" after it, any byte at or below
// 0x20 or DEL (even at the ends), a host whose last label is a number but
// which is not a plain dotted quad ("2130706433", "127.1", "0x7f.0.0.1":
// an IPv4 address to browsers and libcurl, a name to others). Otherwise as
// `Url::parse`.
std::expected<Url, std::string> read_clean_url(std::string_view text);

// 80 for http/ws, 443 for https/wss, 21 for ftp; none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace qv::config
