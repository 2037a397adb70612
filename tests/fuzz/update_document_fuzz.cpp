// The update endpoint's release document and the service's version check.
// Properties: a date accepted is a real moment in RFC 3339 (fields in range,
// written back in the same shape); the version-check address keeps the version inside its query value.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/url.hpp"
#include "fuzz_property.hpp"
#include "updater/release.hpp"
#include "updater/version_check_decode.hpp"

namespace {

int field(const std::string& s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// "YYYY-MM-DD hh:mm:ss[.f] ±hh:mm" with every field in its range.
void check_shown_date(const std::string& shown) {
  FUZZ_CHECK(shown.size() >= 26 && shown[10] == ' ' && shown[shown.size() - 7] == ' ');
  const int year = std::stoi(shown.substr(0, 4));
  const int month = field(shown, 5), day = field(shown, 8);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  FUZZ_CHECK(month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1]);
  FUZZ_CHECK(field(shown, 11) <= 23 && field(shown, 14) <= 59 && field(shown, 17) <= 60);
  const std::string offset = shown.substr(shown.size() - 6);
  FUZZ_CHECK((offset[0] == '+' || offset[0] == '-') && field(offset, 1) <= 23 && field(offset, 4) <= 59);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto shown = qv::updater::format_pub_date(body)) check_shown_date(*shown);
  if (auto release = qv::updater::parse_release(body); release && release->pub_date) check_shown_date(*release->pub_date);
  if (auto check = qv::updater::decode_version_check(body)) {
    (void)qv::updater::force_update_required_json(*check).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  // Whatever the version text, the address stays one clean address.
  const std::string url = qv::updater::version_check_url("https://api.example.com", body);
  const auto read = qv::config::read_clean_url(url);
  FUZZ_CHECK(read && read->host == "api.example.com" && !read->fragment);
  return 0;
}
