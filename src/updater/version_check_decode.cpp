#include "updater/version_check_decode.hpp"

#include <set>

#include <fmt/format.h>

#include "updater/release.hpp"

namespace qv::updater {
namespace {

using Json = nlohmann::json;

// Members named twice at the top level; nlohmann keeps the last silently.
std::optional<std::string> parse_rejecting_duplicates(std::string_view body, Json& out) {
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  auto cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      if (!seen.insert(parsed.get<std::string>()).second && !duplicate) duplicate = parsed.get<std::string>();
    }
    return true;
  };
  out = Json::parse(body, cb, false);
  if (out.is_discarded()) return std::string("expected a JSON object");
  if (duplicate) return fmt::format("duplicate field `{}`", *duplicate);
  if (!out.is_object()) return std::string("expected a JSON object");
  return std::nullopt;
}

template <class T>
std::optional<std::string> read(const Json& obj, const char* name, T& into, bool required) {
  auto it = obj.find(name);
  if (it == obj.end()) return required ? std::optional<std::string>(fmt::format("missing field `{}`", name)) : std::nullopt;
  const bool ok = std::is_same_v<T, bool> ? it->is_boolean() : it->is_string();
  if (!ok)
    return fmt::format("invalid type for `{}`: {}, expected {}", name, it->type_name(),
                       std::is_same_v<T, bool> ? "a boolean" : "a string");
  into = it->get<T>();
  return std::nullopt;
}

std::string percent_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

std::expected<VersionCheckResponse, std::string> decode_version_check(std::string_view body) {
  Json doc;
  if (auto e = parse_rejecting_duplicates(body, doc)) return std::unexpected(*e);
  VersionCheckResponse r;
  for (auto e : {read(doc, "latest_version", r.latest_version, true),
                 read(doc, "min_required_version", r.min_required_version, true),
                 read(doc, "download_url", r.download_url, true), read(doc, "release_notes", r.release_notes, true),
                 read(doc, "force_update", r.force_update, true),
                 read(doc, "force_update_message", r.force_update_message, false)})
    if (e) return std::unexpected(*e);
  return r;
}

nlohmann::ordered_json force_update_required_json(const VersionCheckResponse& r) {
  nlohmann::ordered_json j;
  j["minRequiredVersion"] = r.min_required_version;
  j["latestVersion"] = r.latest_version;
  j["downloadUrl"] = r.download_url;
  j["message"] = r.force_update_message.empty() ? std::string(kDefaultForceMessage) : r.force_update_message;
  return j;
}

std::string version_check_url(std::string_view api_base, std::string_view current_version) {
  return fmt::format("{}/api/v1/client/version-check?platform={}&arch={}&current_version={}", api_base,
                     percent_encode(kTarget), percent_encode(kArch), percent_encode(current_version));
}

}  // namespace qv::updater
