#include "config/service_urls.hpp"

#include <algorithm>

#include "config/text.hpp"
#include "config/url.hpp"

namespace qv::config {
namespace {

inline constexpr const char* kAudioPath = "/ws/audio";

std::optional<Url> parse_with_scheme(std::string_view text, std::string_view a, std::string_view b) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  auto url = Url::parse(text);
  if (!url || (url->scheme != a && url->scheme != b)) return std::nullopt;
  url->username.clear();
  url->password.clear();
  return url;
}

std::string origin_text(Url url) {
  url.path = "/";
  url.query.reset();
  url.fragment.reset();
  std::string out = url.to_string();
  while (out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace

std::optional<std::string> normalize_http_url(std::string_view text) {
  auto url = parse_with_scheme(text, "http", "https");
  if (!url) return std::nullopt;
  return origin_text(std::move(*url));
}

std::optional<std::string> normalize_ws_url(std::string_view text) {
  auto url = parse_with_scheme(text, "ws", "wss");
  if (!url) return std::nullopt;
  if (url->path.empty() || url->path == "/") url->path = kAudioPath;
  url->fragment.reset();
  return url->to_string();
}

std::string rest_base_from_ws(std::string_view ws_url) {
  auto url = Url::parse(ws_url);
  if (!url) return std::string(ws_url);
  url->set_scheme(url->scheme == "wss" ? "https" : "http");
  return origin_text(std::move(*url));
}

std::string ws_url_from_rest_base(std::string_view http_url) {
  auto url = Url::parse(http_url);
  if (!url) return std::string(http_url);
  url->set_scheme(url->scheme == "https" ? "wss" : "ws");
  url->path = kAudioPath;
  url->query.reset();
  url->fragment.reset();
  return url->to_string();
}

std::vector<std::string> cors_exempt_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> out;
  for (const auto& origin : origins) {
    auto url = parse_with_scheme(origin, "http", "https");
    if (!url || url->host.empty()) continue;
    std::string pattern = url->scheme + "://" + url->host + "/*";
    if (std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(std::move(pattern));
  }
  return out;
}

}  // namespace qv::config
