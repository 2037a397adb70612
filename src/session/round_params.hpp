// The pure rules of a recognition round: the client configuration built from
// the settings, the transport and Opus parameters, and the START_MIC frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "protocol/client_config.hpp"
#include "protocol/messages.hpp"

namespace qv::session {

protocol::ClientConfig client_config_from_settings(const config::Settings& s, std::string url,
                                                   std::optional<std::string> auth_token);

// Raw PCM only for a local service, unless Opus is forced.
bool uses_pcm_transport(const protocol::ClientConfig& c);
// 20, 40, 60 kept; below 31 → 20, 31..50 → 40, 51 and above → 60.
std::uint16_t normalize_frame_ms(std::uint16_t v);

struct RoundParams {
  bool opus = true;
  std::uint16_t frame_ms = 20;
  std::uint16_t max_frame_ms = 20;
  std::uint32_t bitrate_bps = 8000;
  bool adaptive = false;
  bool operator==(const RoundParams&) const = default;
};
RoundParams round_params(const protocol::ClientConfig& c);

struct StartMicInputs {
  std::string session_id;
  std::uint64_t timestamp = 0;
  std::string round_id;
  std::optional<std::string> app_name;
  std::optional<std::string> input_context;  // only when capture is on and a context was stored
};
protocol::ClientMessage build_start_mic(const protocol::ClientConfig& c, const RoundParams& p,
                                        const StartMicInputs& in);

// A random version-4 UUID in its hyphenated form, from OS entropy.
std::string new_round_id();

}  // namespace qv::session
