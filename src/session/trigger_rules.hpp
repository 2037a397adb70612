// The decisions of the hold-trigger machine: what a press, release, cancel or
// timer means given the trigger and recording state. Pure functions of a
// view taken on the machine's strand; no locks, no clock, no I/O, so tables
// of cases can test them. TriggerMachine carries the decisions out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "runtime/clock.hpp"
#include "session/session_transitions.hpp"
#include "state/states.hpp"

namespace qv::session {

// Bounds of the activation delay actually waited: shorter would start on a
// brush of the button, longer feels broken.
inline constexpr std::uint64_t kMinActivationDelayMs = 200;
inline constexpr std::uint64_t kMaxActivationDelayMs = 500;
// The Locked-mode silence check runs once a second.
inline constexpr std::uint64_t kSilenceTickMs = 1000;
inline constexpr std::uint64_t kLockTipDurationMs = 4000;

// The label of a press or release ("mouse" → "mouse_trigger"; the touchpad
// press names are kept; anything else "input_trigger").
std::string_view trigger_label(std::string_view source);
// The label of a cancel gesture of `source`.
std::string_view cancel_label(std::string_view source);

// trigger_activation_delay clamped to [200, 500] ms.
std::uint64_t activation_delay_ms(const config::Settings& s);
// A hold of `held_ms` counted from the press is too short when it is under
// the raw activation delay plus the minimum recording duration.
bool is_too_short(std::uint64_t held_ms, const config::Settings& s);
// Whole milliseconds since `pressed_at` (0 when there is none or it lies ahead).
std::uint64_t held_ms(std::optional<runtime::SteadyTime> pressed_at, runtime::SteadyTime now);

// The first-lock tip in the UI language: Chinese for every tag beginning "zh".
std::string lock_tip_text(std::string_view ui_language);

// What the machine sees when it decides.
struct TriggerView {
  bool signed_in = true;
  state::TriggerState trigger = state::TriggerState::Idle;
  state::RecordingState recording = state::RecordingState::Idle;
  // The live session when the machine's own hold made it (trigger-driven).
  std::optional<SessionId> hold;
  // The live session whoever made it.
  std::optional<SessionId> live;
  std::optional<runtime::SteadyTime> pressed_at;
  std::optional<runtime::SteadyTime> last_voice_at;
  runtime::SteadyTime now{};
};

enum class TriggerAction {
  Nothing,            // the gesture or timer does not apply (logged only)
  ShowLoginTip,       // signed out (no Locked recording to tap): the sign-in tip and the main window
  BeginPending,       // a new hold: Pending, activation timer armed
  IgnorePress,        // something else is going on
  IgnoreHeldPress,    // Locked and the first press is still down
  TapStop,            // Locked, finger lifted: the press stops the recording
  CancelPending,      // release or cancel before the delay ran out
  ShortStop,          // released too soon: discarded event, then the stop
  ReleaseStop,        // released after a long enough hold
  KeepLocked,         // released in Locked mode: the recording goes on
  Discard,            // cancel gesture during a recording
  ResetTrigger,       // cancel while a stop is already processing
  StartRecording,     // the activation delay ran out with the hold still pending
  ActivationStale,    // the delay ran out after the hold had ended
  EnterLocked,        // the lock threshold ran out during the hold
  LockStale,          // the lock timer's session is no longer live
  LockNotRecording,   // the hold ended before the threshold
  SilenceStop,        // Locked mode heard nothing for the timeout
  KeepWatching,       // Locked mode, not yet silent long enough
  EndWatch,           // no longer Locked (or another session): the watchdog ends
};

std::string_view to_string(TriggerAction a);

TriggerAction decide_press(const TriggerView& v);
TriggerAction decide_release(const TriggerView& v, const config::Settings& s);
TriggerAction decide_cancel(const TriggerView& v);
// `session`: the hold the timer was armed for.
TriggerAction decide_activation(const TriggerView& v, SessionId session);
TriggerAction decide_lock(const TriggerView& v, SessionId session);
TriggerAction decide_silence_tick(const TriggerView& v, SessionId session, std::uint64_t timeout_ms);

}  // namespace qv::session
