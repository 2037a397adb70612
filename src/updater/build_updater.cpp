#include "updater/build_updater.hpp"

#include "core/log/log.hpp"
#include "updater/http_get.hpp"

namespace qv::updater {
namespace {
constexpr std::string_view kLog = "murmelin_lib::updater";
}

EndpointChoice choose_endpoint(const std::string& configured, const std::optional<std::string>& value) {
  if (!value || !value->starts_with("http")) return {configured, EndpointSource::Configured};
  // The placeholders are not part of the URL's syntax; check it with them filled.
  if (!allowed_update_url(fill_endpoint(*value, "0.0.0"))) return {configured, EndpointSource::InvalidOverride};
  return {*value, EndpointSource::Override};
}

Updater build_updater(const UpdaterSetup& s, const config::EnvConfig& env, const std::string& device_id) {
  const auto value = env.env_with_prefix("UPDATE_URL");
  const EndpointChoice choice = choose_endpoint(s.configured_endpoint, value);
  if (choice.source != EndpointSource::Configured)
    QV_INFO(kLog, "[Updater] Using custom update endpoint: {}", *value);
  if (choice.source == EndpointSource::InvalidOverride)
    QV_WARN(kLog, "[Updater] Invalid QUILLVOX_UPDATE_URL '{}', falling back to default", *value);
  UpdaterConfig c;
  c.endpoint = choice.endpoint;
  c.headers = {{"X-Device-Id", device_id}, {"X-App-Version", s.current_version}};
  c.current_version = s.current_version;
  c.public_key = s.public_key;
  c.install_dir = s.install_dir;
  c.self_exe = s.self_exe;
  c.stall_timeout = s.stall_timeout;
  c.cancel = s.cancel;
  return Updater(std::move(c));
}

}  // namespace qv::updater
