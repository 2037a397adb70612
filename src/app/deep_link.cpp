#include "app/deep_link.hpp"

#include <fmt/format.h>

#include "app/window_labels.hpp"
#include "auth/callback_request.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";
constexpr std::string_view kCallbackPrefix = "quillvox://auth/callback";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string_view name = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
      out.emplace_back(text::valid_utf8(percent_decode(name)), text::valid_utf8(percent_decode(value)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

CallbackParse parse_auth_callback(std::string_view url) {
  CallbackParse out;
  if (!url.starts_with(kCallbackPrefix)) return out;
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  out.is_callback = true;
  out.query_length = query.size();
  for (auto& [k, v] : decode_form(query))
    if (k == "token") out.token = v;
  return out;
}

std::string redact_url(std::string_view url) {
  std::size_t cut = url.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(url);
  return fmt::format("{}{}<{} bytes redacted>", url.substr(0, cut), url[cut], url.size() - cut - 1);
}

void on_deep_link(platform::Shell& shell, const platform::Json& payload) {
  if (!payload.is_array()) return;
  for (const auto& item : payload) {
    if (!item.is_string()) continue;
    const std::string& url = item.get_ref<const std::string&>();
    QV_INFO(kTarget, "Deep link received: {}", redact_url(url));
    auto cb = parse_auth_callback(url);
    if (!cb.is_callback) continue;
    if (cb.token && !auth::is_well_formed_token(*cb.token)) {
      // Any page can open the link; the token would become a header of the pages' requests.
      QV_WARN(kTarget, "Auth callback rejected malformed token (dots={}, len={})", auth::count_dots(*cb.token),
              cb.token->size());
    } else if (cb.token) {
      QV_INFO(kTarget, "Auth callback: token received (len={})", cb.token->size());
      shell.emit_all("auth_callback", *cb.token);
      if (auto* main = shell.window(kMainWindow)) {
        (void)main->show();
        (void)main->set_focus();
      }
    } else {
      QV_WARN(kTarget, "Auth callback: no token found in query (len={})", cb.query_length);
    }
  }
}

}  // namespace qv::app
