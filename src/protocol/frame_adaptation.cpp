#include "protocol/frame_adaptation.hpp"

#include <algorithm>
#include <mutex>

#include "core/log/log.hpp"
#include "protocol/websocket_client.hpp"

namespace qv::protocol {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::client";

// Re-created encoders use the same settings whatever the round began with.
constexpr std::uint8_t kSwitchComplexity = 5;

bool within(std::optional<runtime::SteadyTime> since, runtime::SteadyTime now, std::chrono::seconds limit) {
  return since && now - *since < limit;
}

}  // namespace

std::uint16_t normalise_frame_request(std::uint16_t q) {
  if (q >= 41 && q <= 59) return q < 51 ? 40 : 60;
  return q;
}

std::uint16_t frame_cap(std::uint16_t m) {
  std::uint16_t n = m;
  if (m != 20 && m != 40 && m != 60) n = m < 31 ? 20 : (m < 51 ? 40 : 60);
  return std::max<std::uint16_t>(n, 40);
}

WindowVerdict judge_window(const WindowInputs& in) {
  const bool backpressure = in.since_backpressure && *in.since_backpressure < kRecentBackpressure;
  const bool has_rtt = in.round_trip_ms.has_value();
  WindowVerdict v;
  v.poor = backpressure || (has_rtt && *in.round_trip_ms >= kPoorRoundTripMs) || in.missing_windows >= kMissingWindowsPoor;
  v.good = !backpressure && has_rtt && *in.round_trip_ms <= kGoodRoundTripMs;
  return v;
}

ProbeStep probe_step(std::uint16_t f, const WindowVerdict& v, std::uint64_t good_windows) {
  if (f <= 40 && v.poor) return {ProbeAction::Lengthen, 0};
  if (f >= 60 && v.good) {
    const std::uint64_t n = good_windows + 1;
    return {n >= kRecoveryWindows ? ProbeAction::Recover : ProbeAction::Nothing, n};
  }
  if (f >= 60) return {ProbeAction::Nothing, 0};
  return {ProbeAction::Nothing, good_windows};
}

double next_round_trip(std::optional<double> estimate, double sample_ms) {
  return estimate ? 0.8 * *estimate + 0.2 * sample_ms : sample_ms;
}

Result<bool> switch_opus_frame_ms(const WebSocketClient& client, std::uint16_t requested_ms, std::string_view reason) {
  auto& a = client.audio_send();
  const std::uint16_t target = std::min(normalise_frame_request(requested_ms), frame_cap(a.max_frame_ms.load()));
  const auto now = client.clock().now_steady();
  std::lock_guard lock(a.encoder_mutex);
  const std::uint16_t old = a.frame_ms.load();
  if (target == old) return false;
  {
    std::lock_guard instants(a.instants_mutex);
    if (within(a.last_frame_switch, now, kSwitchSpacing)) return false;
  }
  auto next = audio::OpusEncoder::create({.bitrate = a.bitrate_bps.load(),
                                          .frame_ms = target,
                                          .complexity = kSwitchComplexity,
                                          .inband_fec = false,
                                          .dtx = false});
  if (!next) return fail(next.error());
  // The partial frame of the old encoder is speech not yet sent.
  if (a.encoder) next->carry_in(a.encoder->take_buffered());
  a.encoder.emplace(std::move(*next));
  a.frame_ms = target;
  {
    std::lock_guard instants(a.instants_mutex);
    a.last_frame_switch = now;
  }
  QV_WARN(kTarget, "Opus frame switch: {}ms -> {}ms ({})", old, target, reason);
  return true;
}

}  // namespace qv::protocol
