#include "session/round_params.hpp"

#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>

#include "config/settings_ops.hpp"

namespace qv::session {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string trim(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

protocol::ClientConfig client_config_from_settings(const config::Settings& s, std::string url,
                                                   std::optional<std::string> auth_token) {
  protocol::ClientConfig c = protocol::default_client_config();
  c.url = std::move(url);
  c.model = trim(s.model).empty() ? std::string("whisper-1") : s.model;
  c.language = s.language;
  c.mode = protocol::voice_mode_name(s.voice_mode);
  c.api_key = config::effective_api_key(s);
  c.access_token = std::move(auth_token);
  c.enable_correction = s.enable_correction;
  c.force_opus_transport = s.force_opus_transport;
  c.opus_frame_ms = s.opus_frame_ms;
  c.opus_bitrate_bps = s.opus_bitrate_bps;
  c.opus_adaptive = s.opus_adaptive;
  c.opus_max_frame_ms = s.opus_max_frame_ms;
  c.realtime_partial = s.voice_input_animation_mode != config::VoiceInputAnimationMode::StatusOnly;
  return c;
}

bool uses_pcm_transport(const protocol::ClientConfig& c) {
  if (c.force_opus_transport) return false;
  const std::string url = lower_ascii(c.url);
  for (std::string_view local : {"://localhost", "://127.0.0.1", "://[::1]", "://0.0.0.0"})
    if (url.find(local) != std::string::npos) return true;
  return false;
}

std::uint16_t normalize_frame_ms(std::uint16_t v) {
  if (v == 20 || v == 40 || v == 60) return v;
  if (v < 31) return 20;
  if (v <= 50) return 40;
  return 60;
}

RoundParams round_params(const protocol::ClientConfig& c) {
  RoundParams p;
  p.opus = !uses_pcm_transport(c);
  p.adaptive = c.opus_adaptive;
  if (c.opus_adaptive) {
    p.frame_ms = 40;
    p.max_frame_ms = 60;
  } else {
    p.frame_ms = normalize_frame_ms(c.opus_frame_ms);
    p.max_frame_ms = std::max(normalize_frame_ms(c.opus_max_frame_ms), p.frame_ms);
  }
  p.bitrate_bps = std::max<std::uint32_t>(c.opus_bitrate_bps, 8000);
  return p;
}

protocol::ClientMessage build_start_mic(const protocol::ClientConfig& c, const RoundParams& p,
                                        const StartMicInputs& in) {
  const std::string mode = lower_ascii(c.mode) == "whisper" ? "whisper" : "normal";
  protocol::MicOptions o;
  o.enable_llm = c.enable_correction;
  o.smart_punctuation = true;
  o.voice_mode = mode;
  o.app_name = in.app_name;
  o.input_context = in.input_context;
  if (p.opus) {
    o.opus_frame_ms = p.frame_ms;
    o.opus_bitrate_bps = p.bitrate_bps;
    o.opus_max_frame_ms = p.max_frame_ms;
    o.opus_adaptive = p.adaptive;
  }
  o.realtime_partial = c.realtime_partial;

  protocol::ClientPayload pl;
  pl.mode = mode;
  pl.language = c.language;
  pl.format = p.opus ? "opus" : "pcm";
  pl.sample_rate = 16000;
  pl.round_id = in.round_id;
  pl.options = std::move(o);

  protocol::ClientMessage m;
  m.type = protocol::ClientMessageType::START_MIC;
  m.session_id = in.session_id;
  m.timestamp = in.timestamp;
  m.payload = std::move(pl);
  return m;
}

std::string new_round_id() {
  std::random_device rd;  // OS entropy
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const auto v = rd();
    for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string s;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += fmt::format("{:02x}", b[i]);
  }
  return s;
}

}  // namespace qv::session
