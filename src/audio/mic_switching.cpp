#include "audio/mic_switching.hpp"

#include "audio/processor.hpp"
#include "audio/whisper_processor.hpp"
#include "core/log/log.hpp"
#include "runtime/named_thread.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::commands";

std::string prefs_text(const std::vector<config::MicPreference>& prefs) {
  // Debug form of the list: [MicPreference { device_id: "..", enabled: true }, ...]
  std::string out = "[";
  for (std::size_t i = 0; i < prefs.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("MicPreference {{ device_id: {}, enabled: {} }}", debug_quote(prefs[i].device_id),
                       prefs[i].enabled);
  }
  return out + "]";
}
}  // namespace

void audio_capture_init(AudioContext& ctx, state::AppState& state, CaptureInitRequest request,
                        runtime::OneShot<CaptureInitResult> slot) {
  auto checked = mic_self_check(ctx, request.mic_preferences, request.params);
  if (!checked) {
    slot.set(std::unexpected(checked.error()));
    return;
  }
  QV_INFO(kTarget,
          "Mic self-check finalized (parallel init): selected_device={}, chunks={}, non_zero_chunks={}, "
          "max_rms={:.6f}, prefetched_chunks={}",
          debug_text(checked->selected_device), checked->chunks, checked->non_zero_chunks, checked->max_rms,
          checked->prefetched.size());
  state.audio_capture.set(std::move(checked->capture));
  state.audio_processor.set(std::make_shared<AudioProcessor>(request.params));
  if (request.voice_mode == config::VoiceMode::Whisper) {
    const auto strategy = request.whisper_strategy.value_or(config::WhisperStrategy::V2Spectral);
    QV_INFO(kTarget, "Whisper mode enabled - initializing processor with strategy: {}", display_name(strategy));
    auto processor = std::make_shared<WhisperProcessor>(strategy);
    QV_INFO(kTarget, "WhisperProcessor initialized with strategy: {}", processor->name());
    state.whisper_processor.set(std::move(processor));
  } else {
    QV_INFO(kTarget, "Normal mode - no whisper processing");
    state.whisper_processor.set(nullptr);
  }
  checked->capture = nullptr;
  slot.set(std::move(*checked));
}

Result<std::thread> start_audio_capture_init(AudioContext& ctx, state::AppState& state, CaptureInitRequest request,
                                             runtime::OneShot<CaptureInitResult> slot) {
  return runtime::start_named_thread(
      "audio-capture-init", [&ctx, &state, request = std::move(request), slot]() mutable {
        struct CloseOnExit {
          runtime::OneShot<CaptureInitResult> slot;
          ~CloseOnExit() { slot.close(); }
        } guard{slot};
        audio_capture_init(ctx, state, std::move(request), slot);
      });
}

void notify_audio_device_auto_switched(events::EventSink& events, const std::optional<std::string>& from,
                                       const std::optional<std::string>& to, std::string_view reason) {
  if (from == to) return;
  nlohmann::ordered_json payload = {{"from", from ? nlohmann::ordered_json(*from) : nlohmann::ordered_json(nullptr)},
                                    {"to", to ? nlohmann::ordered_json(*to) : nlohmann::ordered_json(nullptr)},
                            {"reason", reason}};
  events.emit("audio_device_auto_switched", payload);
  QV_WARN(kTarget, "Auto-switched audio input device for current session only: reason={}, from={}, to={}", reason,
          debug_text(from), debug_text(to));
}

bool RecoveryBudget::try_consume(runtime::SteadyTime now) {
  while (!attempts_.empty() && now - attempts_.front() >= window_) attempts_.pop_front();
  if (attempts_.size() >= max_attempts_) return false;
  attempts_.push_back(now);
  return true;
}

std::expected<MicSelfCheckResult, std::string> recover_microphone(AudioContext& ctx, events::EventSink& events,
                                                                  state::AppState& state, bool whisper_mode,
                                                                  const std::string& error_text,
                                                                  RecoveryBudget& budget) {
  const auto prefs = state.read_settings().mic_preferences;
  QV_WARN(kTarget, "Attempting runtime microphone recovery after stream failure: prefs={}, error={}",
          prefs_text(prefs), error_text);
  if (auto failed = state.audio_capture.take()) failed->stop();
  // A device that keeps failing right after it opens would otherwise be
  // reopened forever.
  if (!budget.try_consume(ctx.time.now())) return std::unexpected(std::string(kRecoveryExhausted));

  std::optional<std::string> from;
  if (!prefs.empty() && prefs.front().enabled && prefs.front().device_id != config::kSystemDefaultDeviceId)
    from = prefs.front().device_id;

  auto result = mic_self_check(ctx, prefs, CaptureParams{1024, 16000, 0.01f, 1});
  if (!result) return result;
  QV_INFO(kTarget,
          "Runtime microphone recovery succeeded: selected_device={}, chunks={}, non_zero_chunks={}, "
          "max_rms={:.6f}, prefetched_chunks={}",
          debug_text(result->selected_device), result->chunks, result->non_zero_chunks, result->max_rms,
          result->prefetched.size());
  notify_audio_device_auto_switched(events, from, result->selected_device, "runtime_stream_error");
  state.audio_processor.set(std::make_shared<AudioProcessor>(CaptureParams{}));
  if (whisper_mode) {
    state.whisper_processor.with_write([](auto& p) {
      if (p) p->reset();
    });
  }
  return result;
}

std::function<std::expected<MicSelfCheckResult, std::string>(const std::string&)> loop_recovery(
    AudioContext& ctx, events::EventSink& events, state::AppState& state, bool whisper_mode) {
  auto budget = std::make_shared<RecoveryBudget>();
  return [&ctx, &events, &state, whisper_mode, budget](const std::string& error) {
    return recover_microphone(ctx, events, state, whisper_mode, error, *budget);
  };
}

}  // namespace qv::audio
