#include "app/url_scope.hpp"

#include <algorithm>
#include <cctype>

namespace qv::app {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool url_in_scope(std::string_view url, const std::vector<std::string>& hosts,
                  const std::vector<std::string>& mail_addresses) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || static_cast<unsigned char>(c) >= 0x7F) return false;
  constexpr std::string_view kMail = "mailto:";
  if (url.size() > kMail.size() && equals_ignoring_case(url.substr(0, kMail.size()), kMail)) {
    std::string_view to = url.substr(kMail.size());
    return std::any_of(mail_addresses.begin(), mail_addresses.end(),
                       [&](const std::string& a) { return !a.empty() && equals_ignoring_case(to, a); });
  }
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port != "443" && !port.empty()) return false;
    host = authority.substr(0, colon);
  }
  if (host.ends_with(".")) host.remove_suffix(1);
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.empty()) return false;
  return std::find(hosts.begin(), hosts.end(), lower) != hosts.end();
}

}  // namespace qv::app
