#include "config/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "config/text.hpp"

namespace qv::config {
namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c >= 0x7f) return true;
  switch (set) {
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return needs_encoding(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set))
      out += fmt::format("%{:02X}", c);
    else
      out += ch;
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
        hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// How far reading the inside of "[...]" has got.
struct Ipv6Reader {
  std::string_view s;
  std::size_t i = 0;
  Ipv6Pieces pieces{};
  int index = 0;      // the next piece to fill
  int compress = -1;  // the piece "::" stands at, or -1
};

// "::" stands for at least one zero group, so it takes a place among the eight.
bool read_leading_compression(Ipv6Reader& r) {
  if (!r.s.starts_with(':')) return true;
  if (!r.s.starts_with("::")) return false;
  r.i = 2;
  r.compress = ++r.index;
  return true;
}

bool read_compression(Ipv6Reader& r) {
  if (r.compress >= 0) return false;
  ++r.i;
  r.compress = ++r.index;
  return true;
}

// One decimal number of a dotted IPv4, at most 255.
std::optional<int> read_ipv4_number(Ipv6Reader& r) {
  if (r.i >= r.s.size() || !is_digit(r.s[r.i])) return std::nullopt;
  int part = -1;
  while (r.i < r.s.size() && is_digit(r.s[r.i])) {
    if (part == 0) return std::nullopt;  // no leading zeros
    part = (part < 0 ? 0 : part * 10) + (r.s[r.i] - '0');
    if (part > 255) return std::nullopt;
    ++r.i;
  }
  return part;
}

// Trailing dotted IPv4: four decimal numbers filling two pieces. Reads to the end.
bool read_embedded_ipv4(Ipv6Reader& r) {
  int numbers = 0;
  while (r.i < r.s.size()) {
    if (numbers > 0) {
      if (r.s[r.i] != '.' || numbers == 4) return false;
      ++r.i;
    }
    const auto part = read_ipv4_number(r);
    if (!part) return false;
    auto& piece = r.pieces[static_cast<std::size_t>(r.index)];
    piece = static_cast<std::uint16_t>(piece * 0x100 + *part);
    ++numbers;
    if (numbers == 2 || numbers == 4) ++r.index;
  }
  return numbers == 4;
}

// Up to four hex digits and the ':' after them, or the IPv4 they turn out to start.
bool read_piece(Ipv6Reader& r) {
  unsigned value = 0;
  std::size_t length = 0;
  while (length < 4 && r.i < r.s.size() && hex_value(r.s[r.i]) >= 0) {
    value = value * 16 + static_cast<unsigned>(hex_value(r.s[r.i]));
    ++r.i;
    ++length;
  }
  if (r.i < r.s.size() && r.s[r.i] == '.') {
    if (length == 0 || r.index > 6) return false;
    r.i -= length;
    return read_embedded_ipv4(r);
  }
  if (length == 0) return false;
  if (r.i < r.s.size()) {
    if (r.s[r.i] != ':') return false;
    ++r.i;
    if (r.i >= r.s.size()) return false;
  }
  r.pieces[static_cast<std::size_t>(r.index++)] = static_cast<std::uint16_t>(value);
  return true;
}

// Moves the pieces read after "::" to the end, leaving zeros in between.
bool expand_compression(Ipv6Reader& r) {
  if (r.compress < 0) return r.index == 8;
  int swaps = r.index - r.compress;
  int index = 7;
  while (index != 0 && swaps > 0) {
    std::swap(r.pieces[static_cast<std::size_t>(index)], r.pieces[static_cast<std::size_t>(r.compress + swaps - 1)]);
    --index;
    --swaps;
  }
  return true;
}

std::optional<Ipv6Pieces> read_ipv6_pieces(std::string_view s) {
  Ipv6Reader r{.s = s};
  if (!read_leading_compression(r)) return std::nullopt;
  while (r.i < s.size()) {
    if (r.index == 8) return std::nullopt;
    const bool ok = s[r.i] == ':' ? read_compression(r) : read_piece(r);
    if (!ok) return std::nullopt;
  }
  if (!expand_compression(r)) return std::nullopt;
  return r.pieces;
}

struct ZeroRun {
  int start = -1;
  int length = 1;
};

// The longest run of two or more zero pieces becomes "::".
ZeroRun longest_zero_run(const Ipv6Pieces& pieces) {
  ZeroRun best;
  for (int k = 0; k < 8;) {
    int len = 0;
    while (k + len < 8 && pieces[static_cast<std::size_t>(k + len)] == 0) ++len;
    if (len > best.length) best = {k, len};
    k += len > 0 ? len : 1;
  }
  return best;
}

std::string write_ipv6(const Ipv6Pieces& pieces) {
  const ZeroRun zeros = longest_zero_run(pieces);
  std::string out = "[";
  for (int k = 0; k < 8; ++k) {
    if (k == zeros.start) {
      out += k == 0 ? "::" : ":";
      k += zeros.length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[static_cast<std::size_t>(k)]);
    if (k < 7) out += ':';
  }
  return out + "]";
}

// Parses the inside of "[...]" into eight pieces and writes the short form.
std::optional<std::string> parse_ipv6(std::string_view s) {
  const auto pieces = read_ipv6_pieces(s);
  if (!pieces) return std::nullopt;
  return write_ipv6(*pieces);
}

std::optional<std::string> parse_host(std::string_view raw, bool special) {
  if (raw.starts_with('[')) {
    if (!raw.ends_with(']')) return std::nullopt;
    return parse_ipv6(raw.substr(1, raw.size() - 2));
  }
  const std::string decoded = special ? percent_decode(raw) : std::string(raw);
  if (decoded.empty()) return std::nullopt;
  for (char ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return std::nullopt;  // internationalised names are not supported
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
    if (std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos) return std::nullopt;
  }
  return ascii_lower(decoded);
}

// Resolves "." and ".." segments (also written %2e) of an absolute path.
std::string normalize_path(std::string_view raw) {
  std::vector<std::string> out;
  std::size_t start = 1;  // raw starts with '/'
  bool trailing_slash = false;
  while (start <= raw.size()) {
    std::size_t end = raw.find('/', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string seg = ascii_lower(raw.substr(start, end - start));
    const bool last = end == raw.size();
    if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (seg == "." || seg == "%2e") {
      trailing_slash = true;
    } else {
      out.emplace_back(raw.substr(start, end - start));
      trailing_slash = false;
    }
    if (last) break;
    start = end + 1;
  }
  std::string path;
  for (const auto& seg : out) {
    path += '/';
    path += seg;
  }
  if (trailing_slash || path.empty()) path += "/";
  return path;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

namespace {

// Leading and trailing C0 controls and blanks are ignored, and so are tabs and
// line breaks anywhere.
std::string strip_blanks_and_breaks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

// Takes "scheme:" off the front; the scheme comes back in lower case.
std::optional<std::string> take_scheme(std::string_view& s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(s[0])) return std::nullopt;
  for (char c : s.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string scheme = ascii_lower(s.substr(0, colon));
  s.remove_prefix(colon + 1);
  return scheme;
}

// Special schemes take any run of slashes and backslashes; others need "//".
bool take_authority_slashes(std::string_view& s, bool special) {
  if (special) {
    while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
    return true;
  }
  if (!s.starts_with("//")) return false;
  s.remove_prefix(2);
  return true;
}

// The authority ends where the path, query or fragment starts; special schemes
// take a backslash for a slash.
std::string_view take_authority(std::string_view& s, bool special) {
  std::size_t end = 0;
  while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' && !(special && s[end] == '\\')) ++end;
  const std::string_view authority = s.substr(0, end);
  s.remove_prefix(end);
  return authority;
}

// Takes "user[:password]@" off the front of the authority into `url`.
void take_userinfo(std::string_view& authority, Url& url) {
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view userinfo = authority.substr(0, at);
  const std::size_t sep = userinfo.find(':');
  url.username = percent_encode(userinfo.substr(0, sep), EncodeSet::Userinfo);
  if (sep != std::string_view::npos) url.password = percent_encode(userinfo.substr(sep + 1), EncodeSet::Userinfo);
  authority.remove_prefix(at + 1);
}

struct HostAndPort {
  std::string_view host;
  std::string_view port;  // empty when absent or written as a bare ':'
};

std::optional<HostAndPort> split_host_port(std::string_view authority) {
  if (authority.starts_with('[')) {
    const std::size_t host_end = authority.find(']');
    if (host_end == std::string_view::npos) return std::nullopt;
    const std::string_view rest = authority.substr(host_end + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    return HostAndPort{authority.substr(0, host_end + 1), rest.empty() ? rest : rest.substr(1)};
  }
  if (const std::size_t pc = authority.find(':'); pc != std::string_view::npos)
    return HostAndPort{authority.substr(0, pc), authority.substr(pc + 1)};
  return HostAndPort{authority, {}};
}

// Keeps the port in `url` unless it is the scheme's default.
bool read_port(std::string_view text, Url& url) {
  if (text.empty()) return true;
  unsigned long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  if (default_port(url.scheme) != static_cast<std::uint16_t>(value)) url.port = static_cast<std::uint16_t>(value);
  return true;
}

bool read_authority(std::string_view authority, bool special, Url& url) {
  take_userinfo(authority, url);
  const auto parts = split_host_port(authority);
  if (!parts) return false;
  auto host = parse_host(parts->host, special);
  if (!host) return false;
  url.host = std::move(*host);
  return read_port(parts->port, url);
}

// Cuts what follows the first `mark` off `rest`.
std::optional<std::string_view> cut_after(std::string_view& rest, char mark) {
  const std::size_t at = rest.find(mark);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = rest.substr(at + 1);
  rest = rest.substr(0, at);
  return after;
}

std::string encode_path(std::string_view raw, bool special) {
  std::string path(raw);
  if (special) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    if (path.empty()) path.push_back('/');
  }
  if (!path.empty()) path = normalize_path(percent_encode(path, EncodeSet::Path));
  return path;
}

void read_path_query_fragment(std::string_view rest, bool special, Url& url) {
  const auto fragment = cut_after(rest, '#');
  const auto query = cut_after(rest, '?');
  url.path = encode_path(rest, special);
  if (query) url.query = percent_encode(*query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  if (fragment) url.fragment = percent_encode(*fragment, EncodeSet::Fragment);
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  const std::string input = strip_blanks_and_breaks(text);
  std::string_view s = input;
  Url url;
  auto scheme = take_scheme(s);
  if (!scheme) return std::nullopt;
  url.scheme = std::move(*scheme);
  const bool special = is_special(url.scheme);
  if (!take_authority_slashes(s, special)) return std::nullopt;
  const std::string_view authority = take_authority(s, special);
  if (!read_authority(authority, special, url)) return std::nullopt;
  read_path_query_fragment(s, special, url);
  return url;
}

namespace {

// Why `text` cannot be read the same way by every reader, or none.
std::optional<std::string> unclean_reason(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return std::string("the address holds a blank or a control character");
  }
  if (text.find('\\') != std::string_view::npos) return std::string("the address holds a backslash");
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;  // no scheme: parse fails below
  const std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::string("the address lacks \"//\" after the scheme");
  if (rest.starts_with("///")) return std::string("the address has more than two slashes after the scheme");
  return std::nullopt;
}

bool is_number_label(std::string_view label) {
  if (!label.empty() && std::ranges::all_of(label, is_digit)) return true;
  return label.starts_with("0x") && std::ranges::all_of(label.substr(2), [](char c) { return hex_value(c) >= 0; });
}

// Four decimal numbers 0..255 without leading zeros: the one IPv4 form every
// reader takes for the same address.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, is_digit)) return false;
    if ((part.size() > 1 && part[0] == '0') || std::stoi(std::string(part)) > 255) return false;
    start = dot + 1;
  }
  return parts == 4;
}

// A host whose last label is a number ("2130706433", "127.1", "0x7f.1") is an
// IPv4 address to a browser's reader and to libcurl and a name to others.
bool ambiguous_number_host(std::string_view host) {
  if (host.starts_with('[')) return false;
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() && is_number_label(last) && !is_dotted_quad(host);
}

}  // namespace

std::expected<Url, std::string> read_clean_url(std::string_view text) {
  if (auto why = unclean_reason(text)) return std::unexpected(std::move(*why));
  auto url = Url::parse(text);
  if (!url) return std::unexpected(std::string("the address is not an absolute URL"));
  if (ambiguous_number_host(url->host))
    return std::unexpected(std::string("the address's host is a number readers take for different addresses"));
  return std::move(*url);
}

void Url::set_scheme(std::string_view new_scheme) {
  scheme = ascii_lower(new_scheme);
  if (port && default_port(scheme) == *port) port.reset();
}

std::string Url::to_string() const {
  std::string out = scheme;
  out += "://";
  if (has_credentials()) {
    out += username;
    if (!password.empty()) {
      out += ':';
      out += password;
    }
    out += "@";
  }
  out += host;
  if (port) out += fmt::format(":{}", *port);
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

}  // namespace qv::config
