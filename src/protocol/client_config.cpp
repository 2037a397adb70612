#include "protocol/client_config.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <system_error>

#include "build_config.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

namespace qv::protocol {
ClientConfig default_client_config() {
  ClientConfig c;
  c.url = std::string(build::kDefaultWebsocketUrl);
  return c;
}

std::string voice_mode_name(config::VoiceMode mode) {
  return mode == config::VoiceMode::Whisper ? "whisper" : "normal";
}

std::optional<std::string> timezone_from(const std::optional<std::string>& tz_env,
                                         const std::optional<std::string>& link_target) {
  if (tz_env) {
    auto tz = text::trim_ascii(*tz_env);
    if (!tz.empty() && tz.front() != ':') return std::string(tz);
    if (!tz.empty() && tz.size() > 1) return std::string(tz.substr(1));
  }
  if (!link_target) return std::nullopt;
  auto pos = link_target->find("zoneinfo/");
  if (pos == std::string::npos) return std::nullopt;
  return link_target->substr(pos + 9);
}

std::optional<std::string> timezone_from_system(const std::filesystem::path& localtime) {
  std::optional<std::string> env;
  if (const char* tz = std::getenv("TZ"); tz && text::is_valid_utf8(tz)) env = tz;
  std::optional<std::string> link;
  std::error_code ec;
  auto target = std::filesystem::read_symlink(localtime, ec);
  if (!ec) link = target.string();
  if (link) {
    // Decoded lossily; the JSON writer does the replacement, then the quotes go.
    std::string quoted = nlohmann::json(*link).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    link = nlohmann::json::parse(quoted).get<std::string>();
  }
  return timezone_from(env, link);
}

std::optional<std::string> device_name_from_system() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name(buf);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::string auth_token_of(const ClientConfig& config) {
  if (config.access_token) return *config.access_token;
  if (config.api_key) return *config.api_key;
  return "anonymous";
}

bool carries_credential(const ClientConfig& config) {
  return (config.access_token && !config.access_token->empty()) || (config.api_key && !config.api_key->empty());
}

ClientMessage build_auth_message(const ClientConfig& config, std::optional<std::string> device_name,
                                 std::optional<std::string> timezone) {
  ClientPayload p;
  p.token = auth_token_of(config);
  p.client_version = "1.0.0";
  p.platform = "macos";
  p.device_name = std::move(device_name);
  p.timezone = std::move(timezone);
  return ClientMessage{ClientMessageType::AUTH, std::nullopt, now_ms(), std::move(p)};
}

}  // namespace qv::protocol
