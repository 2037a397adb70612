#include "updater/release.hpp"

#include <fmt/format.h>

namespace qv::updater {
namespace {

using Json = nlohmann::json;

std::unexpected<std::string> invalid(std::string_view what) {
  return std::unexpected(fmt::format("invalid release document: {}", what));
}

// A required text member; its error names the member.
std::expected<std::string, std::string> text_member(const Json& obj, const char* name, std::string_view where) {
  auto it = obj.find(name);
  if (it == obj.end()) return invalid(fmt::format("missing field `{}`{}", name, where));
  if (!it->is_string()) return invalid(fmt::format("field `{}`{} is not a string", name, where));
  return it->get<std::string>();
}

// An optional text member: absent or null gives none.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid(fmt::format("field `{}` is not a string", name));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<void, std::string> read_location(const Json& doc, Release& r) {
  const Json* where = &doc;
  std::string context;
  if (!doc.contains("url") && doc.contains("platforms")) {
    const auto& platforms = doc["platforms"];
    const std::string key = fmt::format("{}-{}", kTarget, kArch);
    if (!platforms.is_object()) return invalid("field `platforms` is not an object");
    if (!platforms.contains(key)) return invalid(fmt::format("no release for platform `{}`", key));
    where = &platforms[key];
    context = fmt::format(" of platform `{}`", key);
    if (!where->is_object()) return invalid(fmt::format("platform `{}` is not an object", key));
  }
  auto url = text_member(*where, "url", context);
  if (!url) return std::unexpected(url.error());
  auto sig = text_member(*where, "signature", context);
  if (!sig) return std::unexpected(sig.error());
  r.url = std::move(*url);
  r.signature = std::move(*sig);
  return {};
}

bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The fields of RFC 3339 within their ranges (second 60 for a leap second);
// the digits are checked already.
bool date_time_in_range(std::string_view t) {
  const int month = number(t, 5, 2);
  if (month < 1 || month > 12) return false;
  const int day = number(t, 8, 2);
  if (day < 1 || day > days_in_month(number(t, 0, 4), month)) return false;
  return number(t, 11, 2) <= 23 && number(t, 14, 2) <= 59 && number(t, 17, 2) <= 60;
}

bool offset_in_range(std::string_view zone) { return number(zone, 1, 2) <= 23 && number(zone, 4, 2) <= 59; }

}  // namespace

std::optional<std::string> format_pub_date(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS[.frac](Z|z|±HH:MM)
  if (t.size() < 19) return std::nullopt;
  if (!digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2)) return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (!digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2)) return std::nullopt;
  if (!date_time_in_range(t)) return std::nullopt;
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  const std::string_view time = t.substr(11, i - 11);
  const std::string_view zone = t.substr(i);
  std::string offset;
  if (zone == "Z" || zone == "z") {
    offset = "+00:00";
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
             digits(zone, 4, 2) && offset_in_range(zone)) {
    offset = std::string(zone);
  } else {
    return std::nullopt;
  }
  return fmt::format("{} {} {}", t.substr(0, 10), time, offset);
}

std::expected<Release, std::string> parse_release(std::string_view body) {
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return invalid("not JSON");
  if (!doc.is_object()) return invalid("not a JSON object");
  Release r;
  auto version = text_member(doc, "version", "");
  if (!version) return std::unexpected(version.error());
  auto semver = SemVer::parse(*version);
  if (!semver) return invalid(fmt::format("`{}` is not a semantic version", *version));
  r.version = std::move(*version);
  r.semver = std::move(*semver);
  auto notes = optional_text(doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  r.notes = std::move(*notes);
  auto date = optional_text(doc, "pub_date");
  if (!date) return std::unexpected(date.error());
  if (*date) {
    r.pub_date = format_pub_date(**date);
    if (!r.pub_date) return invalid("field `pub_date` is not an RFC 3339 date");
  }
  if (auto loc = read_location(doc, r); !loc) return std::unexpected(loc.error());
  return r;
}

nlohmann::ordered_json update_info_json(const Release& release, std::string_view current_version,
                                        const PolicyAndNotes& policy) {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["version"] = release.version;
  j["currentVersion"] = current_version;
  j["notes"] = opt(policy.notes);
  j["pubDate"] = opt(release.pub_date);
  j["updatePolicy"] = policy_wire_name(policy.policy);
  j["isMandatory"] = policy.policy == UpdatePolicy::Forced;
  return j;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string out(endpoint);
  auto replace_all = [&out](std::string_view from, std::string_view to) {
    for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  replace_all("{{target}}", kTarget);
  replace_all("{{arch}}", kArch);
  replace_all("{{current_version}}", current_version);
  return out;
}

}  // namespace qv::updater
