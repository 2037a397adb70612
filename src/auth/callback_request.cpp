#include "auth/callback_request.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/credential_policy.hpp"
#include "core/text/utf8.hpp"

namespace qv::auth {
namespace {

constexpr std::string_view kCallbackPrefix = "GET /callback";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = hex_value(value[i + 1]);
      const int lo = hex_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

std::string decoded_value(std::string_view value) {
  std::string decoded = percent_decode(value);
  if (!text::is_valid_utf8(decoded)) return std::string(value);
  return decoded;
}

// The second item of the line split at runs of white space.
std::string_view request_target(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  for (int item = 0; item < 2; ++item) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (item == 1) return line.substr(begin, i - begin);
  }
  return {};
}

std::string_view query_of(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  const auto rest = target.substr(q + 1);
  return rest.substr(0, rest.find('?'));
}

// Every refusal has the same head apart from its status line.
constexpr std::string_view kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

bool is_loopback_peer(const boost::asio::ip::address& peer) {
  if (peer.is_v4()) return peer.to_v4().to_bytes()[0] == 127;
  return peer.to_v6() == boost::asio::ip::address_v6::loopback();
}

std::string first_request_line(std::string_view received) {
  const std::string text = text::valid_utf8(received);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

bool is_callback_request(std::string_view line) { return line.starts_with(kCallbackPrefix); }

CallbackTokens parse_callback_query(std::string_view line) {
  CallbackTokens tokens;
  std::string_view query = query_of(request_target(line));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq);
      if (key == "token") tokens.token = decoded_value(piece.substr(eq + 1));
      if (key == "refresh_token") tokens.refresh_token = decoded_value(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return tokens;
}

std::size_t count_dots(std::string_view token) { return static_cast<std::size_t>(std::ranges::count(token, '.')); }

bool is_well_formed_token(std::string_view token) {
  return count_dots(token) == 2 && token.size() >= kMinTokenBytes && token.size() <= kMaxTokenBytes &&
         config::is_token_text(token);
}

bool is_well_formed_refresh_token(std::string_view token) { return config::is_clean_credential(token); }

std::string callback_payload(const std::string& token, const std::optional<std::string>& refresh_token) {
  nlohmann::ordered_json payload;
  payload["token"] = token;
  payload["refreshToken"] = refresh_token ? nlohmann::ordered_json(*refresh_token) : nlohmann::ordered_json(nullptr);
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string_view forbidden_response() { return kForbidden; }
std::string_view not_found_response() { return kNotFound; }
std::string_view bad_request_response() { return kBadRequest; }

std::string success_response() {
  const std::string_view page = success_page();
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      page.size(), page);
}

}  // namespace qv::auth
