// Opus frame-size adaptation: longer frames (60 ms) while the link is slow or
// the audio queue backs up, 40 ms again once it is healthy. The decisions are
// pure functions; `switch_opus_frame_ms` applies one to a client, and the
// probe task measures the round trip of its own PING every window and decides.
//
// Threading: `switch_opus_frame_ms` may be called from any thread (the audio
// task's backpressure rule and the probe on the io thread); it checks, builds
// the new encoder, swaps it and stores the length under the encoder's lock,
// so two concurrent switches cannot leave the stored length different from
// the encoder's. The probe runs on the io thread.
// Failure: an encoder that cannot be created leaves the old one and the old
// length in place; the error goes back to the caller, which may ignore it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "protocol/coro.hpp"

#include "core/errors/app_error.hpp"
#include "protocol/audio_send_state.hpp"
#include "runtime/clock.hpp"

namespace qv::protocol {

class WebSocketClient;

// A round trip this long or longer makes the window poor; this short or
// shorter makes it good (with no recent backpressure).
inline constexpr double kPoorRoundTripMs = 400.0;
inline constexpr double kGoodRoundTripMs = 250.0;
// Backpressure counts for this long (whole seconds: 3.9 s ago counts, 4 s not).
inline constexpr std::chrono::seconds kRecentBackpressure{4};
// Windows in a row without an estimate that make the link poor.
inline constexpr std::uint32_t kMissingWindowsPoor = 2;
// Good windows in a row, at 60 ms, before returning to 40 ms.
inline constexpr std::uint64_t kRecoveryWindows = 3;
// A switch is refused until this long after the previous one (5.9 s: refused).
inline constexpr std::chrono::seconds kSwitchSpacing{6};

// 41..50 -> 40, 51..59 -> 60, anything else unchanged.
std::uint16_t normalise_frame_request(std::uint16_t requested_ms);
// The longest frame a switch may choose: the maximum normalised to 20/40/60,
// and never below 40.
std::uint16_t frame_cap(std::uint16_t max_frame_ms);

struct WindowInputs {
  std::optional<runtime::Duration> since_backpressure;  // none: never
  std::optional<double> round_trip_ms;
  std::uint32_t missing_windows = 0;  // after counting this window
};
struct WindowVerdict {
  bool poor = false;
  bool good = false;
};
WindowVerdict judge_window(const WindowInputs& in);

// What the probe does with a judged window at the current frame length.
enum class ProbeAction { Nothing, Lengthen, Recover };
struct ProbeStep {
  ProbeAction action = ProbeAction::Nothing;
  std::uint64_t good_windows = 0;  // the count after this window
};
ProbeStep probe_step(std::uint16_t frame_ms, const WindowVerdict& verdict, std::uint64_t good_windows);

// The new round-trip estimate after one PONG.
double next_round_trip(std::optional<double> estimate, double sample_ms);

// Switches the round's frame length to `requested_ms` (normalised, capped).
// The samples of the old encoder's partial frame go into the new one, so no
// speech is lost at a switch. Answers whether it switched; errors: the
// encoder's creation error.
Result<bool> switch_opus_frame_ms(const WebSocketClient& client, std::uint16_t requested_ms, std::string_view reason);

// The probe of one round of a connection, `round` being the round's probe
// generation when it was started; ends within a window after the
// probe-running, Opus-transport or adaptive flag is cleared or the round
// ended (AudioSendState::end_probe). Runs on the io thread.
boost::asio::awaitable<void> run_opus_network_probe(WebSocketClient client, std::uint64_t round);

// Hooks for the send path: the probe is spawned on `executor`, switches run
// on the caller's thread.
FrameAdaptationHooks frame_adaptation_hooks(boost::asio::any_io_executor executor);

}  // namespace qv::protocol
