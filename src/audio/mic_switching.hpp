// Publishing the chosen microphone for a recording, and replacing it when it
// fails mid-recording. Log target murmelin_lib::commands.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/self_check.hpp"
#include "config/settings.hpp"
#include "core/errors/app_error.hpp"
#include "events/event_sink.hpp"
#include "runtime/one_shot.hpp"
#include "state/app_state.hpp"

namespace qv::audio {

// What the capture-initialisation thread answers: the self-check result
// without its capture (that goes to AppState), or the error text.
using CaptureInitResult = std::expected<MicSelfCheckResult, std::string>;

struct CaptureInitRequest {
  std::vector<config::MicPreference> mic_preferences;
  CaptureParams params;
  config::VoiceMode voice_mode = config::VoiceMode::Normal;
  std::optional<config::WhisperStrategy> whisper_strategy;
};

// The body of the thread audio-capture-init. Puts exactly one value into
// `slot`; publishes the capture, a fresh AudioProcessor and (whisper mode)
// the WhisperProcessor in `state`, one member at a time.
void audio_capture_init(AudioContext& ctx, state::AppState& state, CaptureInitRequest request,
                        runtime::OneShot<CaptureInitResult> slot);

// Starts audio_capture_init on its named thread. The slot is closed without a
// value if the thread ends without answering. The caller joins the thread.
Result<std::thread> start_audio_capture_init(AudioContext& ctx, state::AppState& state, CaptureInitRequest request,
                                             runtime::OneShot<CaptureInitResult> slot);

// Emits audio_device_auto_switched {from, to, reason} unless from equals to.
void notify_audio_device_auto_switched(events::EventSink& events, const std::optional<std::string>& from,
                                       const std::optional<std::string>& to, std::string_view reason);

// Bounds how often a recording may replace a failing microphone: at most
// `max_attempts` recoveries within `window`. Not thread-safe (one per loop).
class RecoveryBudget {
 public:
  explicit RecoveryBudget(std::size_t max_attempts = 3, std::chrono::milliseconds window = std::chrono::seconds(10))
      : max_attempts_(max_attempts), window_(window) {}
  // Records an attempt at `now`; false when the budget is used up.
  bool try_consume(runtime::SteadyTime now);

 private:
  std::size_t max_attempts_;
  std::chrono::milliseconds window_;
  std::deque<runtime::SteadyTime> attempts_;
};

inline constexpr const char* kRecoveryExhausted = "Microphone recovery attempts exhausted";

// Releases the failed capture and runs the self-check again. On success the
// caller stores the returned capture in AppState.
std::expected<MicSelfCheckResult, std::string> recover_microphone(AudioContext& ctx, events::EventSink& events,
                                                                  state::AppState& state, bool whisper_mode,
                                                                  const std::string& error_text,
                                                                  RecoveryBudget& budget);

// recover_microphone bound for one recording's processing loop, with its own
// RecoveryBudget. `ctx`, `events` and `state` must outlive the function.
std::function<std::expected<MicSelfCheckResult, std::string>(const std::string&)> loop_recovery(
    AudioContext& ctx, events::EventSink& events, state::AppState& state, bool whisper_mode);

}  // namespace qv::audio
