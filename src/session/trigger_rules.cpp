#include "session/trigger_rules.hpp"

#include <algorithm>
#include <chrono>

namespace qv::session {

using state::RecordingState;
using state::TriggerState;

std::string_view trigger_label(std::string_view source) {
  if (source == "mouse") return "mouse_trigger";
  if (source == "touchpad_two_finger_press") return "touchpad_two_finger_press";
  if (source == "touchpad_three_finger_press") return "touchpad_three_finger_press";
  if (source == "touchpad_four_finger_press") return "touchpad_four_finger_press";
  return "input_trigger";
}

std::string_view cancel_label(std::string_view source) {
  if (source == "mouse") return "mouse_scroll_down_cancel";
  if (source == "touchpad_three_finger_press") return "touchpad_three_finger_swipe_down";
  if (source == "touchpad_four_finger_press") return "touchpad_four_finger_swipe_down";
  return "input_trigger_swipe_down";
}

std::uint64_t activation_delay_ms(const config::Settings& s) {
  return std::clamp(s.trigger_activation_delay, kMinActivationDelayMs, kMaxActivationDelayMs);
}

bool is_too_short(std::uint64_t held, const config::Settings& s) {
  // The raw delay, not the clamped one: a delay of 2000 starts after 500 ms
  // yet still calls holds under 2500 ms too short.
  return held < s.trigger_activation_delay + s.trigger_min_recording_duration;
}

std::uint64_t held_ms(std::optional<runtime::SteadyTime> pressed_at, runtime::SteadyTime now) {
  if (!pressed_at || now <= *pressed_at) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *pressed_at).count());
}

std::string lock_tip_text(std::string_view ui_language) {
  if (ui_language.starts_with("zh")) return "已进入锁定模式 — 松开手指录音继续，轻触触控板即可停止";
  return "Lock mode activated — release fingers to continue, tap to stop";
}

std::string_view to_string(TriggerAction a) {
  switch (a) {
    case TriggerAction::Nothing: return "nothing";
    case TriggerAction::ShowLoginTip: return "show_login_tip";
    case TriggerAction::BeginPending: return "begin_pending";
    case TriggerAction::IgnorePress: return "ignore_press";
    case TriggerAction::IgnoreHeldPress: return "ignore_held_press";
    case TriggerAction::TapStop: return "tap_stop";
    case TriggerAction::CancelPending: return "cancel_pending";
    case TriggerAction::ShortStop: return "short_stop";
    case TriggerAction::ReleaseStop: return "release_stop";
    case TriggerAction::KeepLocked: return "keep_locked";
    case TriggerAction::Discard: return "discard";
    case TriggerAction::ResetTrigger: return "reset_trigger";
    case TriggerAction::StartRecording: return "start_recording";
    case TriggerAction::ActivationStale: return "activation_stale";
    case TriggerAction::EnterLocked: return "enter_locked";
    case TriggerAction::LockStale: return "lock_stale";
    case TriggerAction::LockNotRecording: return "lock_not_recording";
    case TriggerAction::SilenceStop: return "silence_stop";
    case TriggerAction::KeepWatching: return "keep_watching";
    case TriggerAction::EndWatch: return "end_watch";
  }
  return "nothing";
}

TriggerAction decide_press(const TriggerView& v) {
  // A Locked recording still stops by a tap after a sign-out.
  if (v.trigger == TriggerState::Locked && v.hold) {
    return v.pressed_at ? TriggerAction::IgnoreHeldPress : TriggerAction::TapStop;
  }
  if (!v.signed_in) return TriggerAction::ShowLoginTip;
  if (v.trigger == TriggerState::Idle && v.recording == RecordingState::Idle && !v.live) {
    return TriggerAction::BeginPending;
  }
  return TriggerAction::IgnorePress;
}

TriggerAction decide_release(const TriggerView& v, const config::Settings& s) {
  // Only the machine's own hold can be released; a session started by the
  // shortcut or the UI keeps the trigger Idle.
  if (!v.hold) return TriggerAction::Nothing;
  switch (v.trigger) {
    case TriggerState::Idle: return TriggerAction::Nothing;
    case TriggerState::Pending: return TriggerAction::CancelPending;
    case TriggerState::Recording:
      return is_too_short(held_ms(v.pressed_at, v.now), s) ? TriggerAction::ShortStop : TriggerAction::ReleaseStop;
    case TriggerState::Locked: return TriggerAction::KeepLocked;
  }
  return TriggerAction::Nothing;
}

TriggerAction decide_cancel(const TriggerView& v) {
  if (!v.live) return TriggerAction::Nothing;
  switch (v.recording) {
    case RecordingState::Recording:
    case RecordingState::Locked: return TriggerAction::Discard;
    case RecordingState::Pending: return TriggerAction::CancelPending;
    case RecordingState::Processing:
    case RecordingState::Injecting:
      return v.trigger != TriggerState::Idle ? TriggerAction::ResetTrigger : TriggerAction::Nothing;
    case RecordingState::Idle: break;
  }
  return TriggerAction::Nothing;
}

TriggerAction decide_activation(const TriggerView& v, SessionId session) {
  if (v.hold == session && v.trigger == TriggerState::Pending) return TriggerAction::StartRecording;
  return TriggerAction::ActivationStale;
}

TriggerAction decide_lock(const TriggerView& v, SessionId session) {
  if (v.hold != session) return TriggerAction::LockStale;
  if (v.trigger != TriggerState::Recording || v.recording != RecordingState::Recording) {
    return TriggerAction::LockNotRecording;
  }
  return TriggerAction::EnterLocked;
}

TriggerAction decide_silence_tick(const TriggerView& v, SessionId session, std::uint64_t timeout_ms) {
  if (v.hold != session || v.trigger != TriggerState::Locked) return TriggerAction::EndWatch;
  if (v.last_voice_at && held_ms(v.last_voice_at, v.now) >= timeout_ms) return TriggerAction::SilenceStop;
  return TriggerAction::KeepWatching;
}

}  // namespace qv::session
