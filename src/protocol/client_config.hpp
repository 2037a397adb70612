// The streaming client's configuration record and the pure pieces of AUTH:
// which credential is sent, the time zone and the device name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "protocol/messages.hpp"

namespace qv::protocol {

struct ClientConfig {
  std::string url;
  std::string language = "auto";
  std::string model = "whisper-1";
  std::string mode = "normal";
  std::optional<std::string> api_key;
  std::optional<std::string> access_token;
  std::uint32_t opus_bitrate_bps = 24000;
  std::uint16_t opus_frame_ms = 20;
  std::uint16_t opus_max_frame_ms = 20;
  bool enable_correction = true;
  bool force_opus_transport = true;
  bool opus_adaptive = false;
  bool realtime_partial = false;
  bool operator==(const ClientConfig&) const = default;
};

// The defaults, with the build's streaming endpoint as url.
ClientConfig default_client_config();
inline ClientConfig clone_client_config(const ClientConfig& c) { return c; }
std::string voice_mode_name(config::VoiceMode mode);

// The AUTH time zone: TZ (trimmed, a leading ":" stripped) when usable, else
// the part of the /etc/localtime link target after "zoneinfo/"; absent when
// neither gives one. Arguments make it testable; `timezone_from_system` reads
// the real environment and link.
std::optional<std::string> timezone_from(const std::optional<std::string>& tz_env,
                                         const std::optional<std::string>& localtime_link_target);
std::optional<std::string> timezone_from_system(const std::filesystem::path& localtime = "/etc/localtime");
// The host name as the system reports it; absent when unreadable or not UTF-8.
std::optional<std::string> device_name_from_system();

// The credential sent with AUTH: the access token, else the API key, else
// "anonymous"; never with a scheme prefix.
std::string auth_token_of(const ClientConfig& config);
// True when AUTH would carry a sign-in token or an API key (not "anonymous").
bool carries_credential(const ClientConfig& config);
// The AUTH frame (no session id, timestamp now).
ClientMessage build_auth_message(const ClientConfig& config, std::optional<std::string> device_name,
                                 std::optional<std::string> timezone);

}  // namespace qv::protocol
