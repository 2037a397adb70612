// The one shared state of the running application. Every member sits behind
// its own reader-writer lock (Guarded), except the two atomics; accessors lock
// one member at a time and only for the copy in or out. The snapshot is the
// only reader of several members at once and takes their read locks in a
// fixed order (see snapshot()).
//
// Lock rule for the streaming client: the snapshot holds the read lock of
// `streaming_client` while it takes the client's own state lock, so no code
// may take `streaming_client` while it holds a client's state lock.
//
// Lock order: `streaming_client` before any other member. Code that checks
// the recording state under the slot's lock (a token refresh, the token
// withdrawal, the connection manager's publish and clean-up) takes the slot
// and then `recording_state`, and so does the snapshot.
//
// Thread-safety: every member function may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "runtime/clock.hpp"
#include "state/client_slot.hpp"
#include "state/guarded.hpp"
#include "state/placeholders.hpp"
#include "state/states.hpp"

namespace qv::protocol {
class WebSocketClient;
}

namespace qv::state {

using Instant = runtime::SteadyTime;
using ProcessId = std::int32_t;

struct AudioLevels {
  float level = 0.0f;
  float peak = 0.0f;
};

// What the command get_app_state answers; to_json keeps the key order.
struct AppStateSnapshot {
  RecordingState recording_state = RecordingState::Idle;
  ConnectionState connection_state = ConnectionState::Disconnected;
  std::string transcription_text;
  bool is_final = false;
  std::string asr_committed_text;
  std::string asr_preview_text;
  float audio_level = 0.0f;
  float peak_level = 0.0f;
  std::uint64_t recording_duration_ms = 0;
  std::optional<std::string> error;

  nlohmann::ordered_json to_json() const;
};

class AppState {
 public:
  // `clock` gives the monotonic instants (voice activity, recording duration)
  // and must outlive the state.
  explicit AppState(runtime::Clock& clock);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // ---- members (each behind its own lock) ----
  Guarded<AudioProcessorHandle> audio_processor;
  Guarded<WhisperProcessorHandle> whisper_processor;
  ClientSlot<protocol::WebSocketClient> streaming_client;
  Guarded<std::string> transcription_text;
  Guarded<std::string> asr_committed_text;
  Guarded<std::string> asr_preview_text;
  Guarded<std::optional<std::string>> error;
  Guarded<std::optional<std::string>> previous_app_name;
  Guarded<std::optional<std::string>> input_context;
  Guarded<std::optional<std::string>> auth_token;
  Guarded<RecordingState> recording_state{RecordingState::Idle};
  Guarded<config::Settings> settings;
  Guarded<config::InjectionMethod> active_injection_method{config::InjectionMethod::Auto};
  Guarded<bool> is_final{false};
  Guarded<bool> was_corrected{false};
  Guarded<bool> llm_refined{false};
  Guarded<std::optional<ProcessId>> previous_pid;
  Guarded<bool> signed_in{false};
  Guarded<std::optional<PostAction>> pending_post_action;
  Guarded<TriggerState> trigger_state{TriggerState::Idle};
  Guarded<AudioCaptureHandle> audio_capture;
  Guarded<AudioLevels> levels;
  Guarded<std::optional<Instant>> recording_started_at;
  Guarded<std::optional<Instant>> trigger_pressed_at;
  Guarded<std::optional<Instant>> last_voice_at;
  Guarded<std::function<void()>> auth_token_listener;

  // ---- atomics (no lock) ----
  std::atomic<std::uint64_t> trigger_generation{0};
  std::atomic<bool> connection_manager_running{false};
  // Identifies the live recording session; 0 before the first one. Session
  // operations compare it to the id they were started with.
  std::atomic<std::uint64_t> session_id{0};

  // ---- accessors ----
  RecordingState get_recording_state() const { return recording_state.get(); }
  void set_recording_state(RecordingState s) { recording_state.set(s); }
  // Recording, Locked or Processing.
  bool is_recording_active() const;

  TriggerState get_trigger_state() const { return trigger_state.get(); }
  void set_trigger_state(TriggerState s) { trigger_state.set(s); }
  void set_trigger_press_time(std::optional<Instant> t) { trigger_pressed_at.set(t); }
  std::optional<Instant> get_trigger_press_time() const { return trigger_pressed_at.get(); }

  void set_recording_started_at(std::optional<Instant> t) { recording_started_at.set(t); }
  // Stores the clock's current monotonic instant in last_voice_at.
  void mark_voice_activity() { last_voice_at.set(clock_.now_steady()); }

  std::optional<std::string> get_auth_token() const { return auth_token.get(); }
  // Stores the token, then calls the token listener (outside every lock).
  void set_auth_token(std::optional<std::string> t);
  // The one listener told of every token change (the connection manager, so
  // that it acts at once rather than at its next check). It runs on the
  // setter's thread and must not block; an empty function removes it.
  void set_auth_token_listener(std::function<void()> listener) { auth_token_listener.set(std::move(listener)); }
  bool is_signed_in() const { return signed_in.get(); }

  void set_input_context(std::optional<std::string> c) { input_context.set(std::move(c)); }
  std::optional<std::string> get_input_context() const { return input_context.get(); }
  std::optional<std::string> saved_frontmost_app_name() const { return previous_app_name.get(); }

  void set_error(std::optional<std::string> e) { error.set(std::move(e)); }
  void set_pending_post_action(std::optional<PostAction> a) { pending_post_action.set(a); }
  bool get_llm_refined_flag() const { return llm_refined.get(); }

  config::Settings read_settings() const { return settings.get(); }
  void store_settings(config::Settings s) { settings.set(std::move(s)); }

  void set_audio_levels(float level, float peak) { levels.set(AudioLevels{level, peak}); }

  // Starts a new session and returns its id (previous id + 1).
  std::uint64_t begin_session() { return session_id.fetch_add(1, std::memory_order_acq_rel) + 1; }
  std::uint64_t current_session() const { return session_id.load(std::memory_order_acquire); }

  // Sets the transcript to `text`, empties the committed and preview texts and
  // clears is_final, was_corrected and llm_refined, each under its own lock in
  // that order.
  void reset_transcription_state(std::string text);

  // Folds one recognition result into the transcript buffers. True when the
  // buffers changed; false when the result does not apply (wrong recording
  // state, a partial after a final, or nothing to show).
  bool apply_transcription_update(std::string text, bool result_is_final, bool result_was_corrected,
                                  bool is_llm_refined, const std::optional<std::string>& asr_event_type,
                                  const std::optional<std::string>& delta_text,
                                  const std::optional<std::string>& unstable_text, bool delta_is_rewrite);

  AppStateSnapshot snapshot() const;

  runtime::Clock& clock() const { return clock_; }

 private:
  runtime::Clock& clock_;
};

// Milliseconds since the Unix epoch on `clock` (0 before it): the timestamp of
// every client frame.
std::uint64_t now_ms(const runtime::Clock& clock);

}  // namespace qv::state
