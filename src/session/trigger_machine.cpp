#include "session/trigger_machine.hpp"

#include <chrono>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "core/log/log.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";

using state::RecordingState;
using state::TriggerState;

}  // namespace

// Lets the clock's timer thread reach the machine only while it exists.
struct TriggerMachine::Link {
  std::mutex mutex;
  TriggerMachine* machine = nullptr;
};

TriggerMachine::TriggerMachine(TriggerMachineDeps deps)
    : d_(std::move(deps)), strand_(boost::asio::make_strand(d_.executor)), link_(std::make_shared<Link>()) {
  link_->machine = this;
}

TriggerMachine::~TriggerMachine() {
  std::lock_guard lock(link_->mutex);
  link_->machine = nullptr;
}

void TriggerMachine::press(std::string_view source) {
  post([this, s = std::string(source)] { handle_press(s); });
}

void TriggerMachine::release(std::string_view source) {
  post([this, s = std::string(source)] { handle_release(s); });
}

void TriggerMachine::cancel(std::string_view source) {
  post([this, s = std::string(source)] { handle_cancel(s); });
}

void TriggerMachine::trigger_disabled(std::string_view source) {
  post([this, s = std::string(source)] { handle_disabled(s); });
}

void TriggerMachine::post(std::function<void()> fn) { boost::asio::post(strand_, std::move(fn)); }

void TriggerMachine::arm(std::uint64_t delay_ms, std::function<void()> on_strand) {
  d_.clock.schedule_after(std::chrono::milliseconds(delay_ms), [link = link_, fn = std::move(on_strand)]() mutable {
    std::lock_guard lock(link->mutex);
    if (link->machine) link->machine->post(std::move(fn));
  });
}

void TriggerMachine::spawn(std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(strand_, std::move(task), boost::asio::detached);
}

TriggerView TriggerMachine::view() const {
  TriggerView v;
  v.signed_in = d_.app.is_signed_in();
  v.hold = d_.controller.live_trigger_session();
  v.live = d_.controller.live_session();
  v.recording = d_.controller.recording_state();
  v.trigger = d_.app.get_trigger_state();
  v.pressed_at = d_.app.get_trigger_press_time();
  v.last_voice_at = d_.app.last_voice_at.get();
  v.now = d_.clock.now_steady();
  return v;
}

// ---- gestures ----

void TriggerMachine::handle_press(const std::string& source) {
  QV_INFO(kTarget, "Trigger PRESS from {}", source);
  const TriggerView v = view();
  switch (decide_press(v)) {
    case TriggerAction::ShowLoginTip:
      QV_INFO(kTarget, "Trigger press ignored from {}: user not signed in", source);
      d_.events.emit("show_login_tip", nullptr);
      if (d_.ops.show_main_window) d_.ops.show_main_window();
      return;
    case TriggerAction::TapStop: return tap_stop(*v.hold, source);
    case TriggerAction::IgnoreHeldPress:
      QV_INFO(kTarget, "Trigger press in Locked mode ignored (finger still held from original press)");
      return;
    case TriggerAction::BeginPending: return begin_pending(source);
    default:
      QV_INFO(kTarget, "Trigger press ignored from {}: trigger={}, recording={}", source, state::to_string(v.trigger),
              state::to_string(v.recording));
      return;
  }
}

void TriggerMachine::begin_pending(const std::string& source) {
  const auto session = d_.controller.claim_pending();
  if (!session) {
    QV_INFO(kTarget, "Trigger press ignored from {}: a recording began meanwhile", source);
    return;
  }
  hold_source_.emplace(*session, source);
  const std::uint64_t delay = activation_delay_ms(d_.app.read_settings());
  d_.events.emit("recording_pending", nullptr);
  QV_INFO(kTarget, "Trigger press from {} → PENDING (activation delay {}ms)", source, delay);
  arm(delay, [this, s = *session, label = std::string(trigger_label(source))] { on_activation(s, label); });
}

void TriggerMachine::tap_stop(SessionId session, const std::string& source) {
  if (!d_.controller.trigger_transition(session, TriggerState::Locked, TriggerState::Idle)) return;
  QV_INFO(kTarget, "Trigger tap in Locked mode → stopping recording via {}", source);
  // The stop moves the session to Processing and announces it.
  spawn([this, session]() -> boost::asio::awaitable<void> { co_await d_.ops.stop(session); });
}

void TriggerMachine::handle_release(const std::string& source) {
  QV_INFO(kTarget, "Trigger RELEASE from {}", source);
  const TriggerView v = view();
  const TriggerAction action = decide_release(v, d_.app.read_settings());
  switch (action) {
    case TriggerAction::CancelPending:
      if (!d_.controller.end_session(*v.hold, EndReason::Cancelled)) return;
      QV_INFO(kTarget, "Trigger release from {} in Pending → cancelled (misfire)", source);
      d_.events.emit("recording_cancelled", nullptr);
      return;
    case TriggerAction::ShortStop:
    case TriggerAction::ReleaseStop: return release_stop(v, action, source);
    case TriggerAction::KeepLocked:
      QV_INFO(kTarget, "Trigger release from {} in Locked mode → ignored (recording continues, tap to stop)", source);
      d_.controller.clear_press(*v.hold);
      return;
    default: return;
  }
}

void TriggerMachine::release_stop(const TriggerView& v, TriggerAction action, const std::string& source) {
  const SessionId session = *v.hold;
  if (!d_.controller.trigger_transition(session, TriggerState::Recording, TriggerState::Idle)) return;
  d_.controller.clear_press(session);
  if (action == TriggerAction::ShortStop) {
    // As the product defines it: the UI hears "discarded", yet the stop still
    // runs and types whatever was recognised.
    QV_INFO(kTarget, "Trigger release from {} → recording too short, discarding", source);
    spawn([this, session]() -> boost::asio::awaitable<void> { co_await d_.ops.stop(session); });
    d_.events.emit("recording_discarded", nullptr);
    return;
  }
  QV_INFO(kTarget, "Trigger release from {} → stopping recording", source);
  spawn([this, session]() -> boost::asio::awaitable<void> { co_await d_.ops.stop(session); });
}

void TriggerMachine::handle_cancel(const std::string& source) {
  QV_INFO(kTarget, "Trigger CANCEL (gesture) from {}", source);
  const TriggerView v = view();
  QV_INFO(kTarget, "Trigger cancel from {} (trigger={}, recording={})", cancel_label(source),
          state::to_string(v.trigger), state::to_string(v.recording));
  switch (decide_cancel(v)) {
    case TriggerAction::Discard: return discard(v);
    case TriggerAction::CancelPending:
      if (d_.controller.end_session(*v.live, EndReason::Cancelled)) d_.events.emit("recording_cancelled", nullptr);
      return;
    case TriggerAction::ResetTrigger:
      if (v.hold && d_.controller.trigger_transition(*v.hold, v.trigger, TriggerState::Idle)) {
        d_.controller.clear_press(*v.hold);
      }
      return;
    default: return;
  }
}

void TriggerMachine::discard(const TriggerView& v) {
  const SessionId session = *v.live;
  if (v.hold == session) {
    d_.controller.trigger_transition(session, v.trigger, TriggerState::Idle);
    d_.controller.clear_press(session);
  }
  spawn([this, session]() -> boost::asio::awaitable<void> { co_await d_.ops.discard(session); });
  d_.events.emit("recording_discarded", nullptr);
}

void TriggerMachine::handle_disabled(const std::string& source) {
  const TriggerView v = view();
  const bool held = v.hold && v.pressed_at && hold_source_ && hold_source_->first == *v.hold &&
                    hold_source_->second == source;
  if (!held) return;
  QV_INFO(kTarget, "Trigger {} switched off while held → ending its recording", source);
  handle_cancel(source);
}

// ---- timers and task continuations ----

void TriggerMachine::on_activation(SessionId session, std::string label) {
  if (decide_activation(view(), session) != TriggerAction::StartRecording ||
      !d_.controller.trigger_transition(session, TriggerState::Pending, TriggerState::Recording)) {
    QV_INFO(kTarget, "Activation delay elapsed but trigger no longer pending, ignoring");
    return;
  }
  QV_INFO(kTarget, "Activation delay elapsed → starting recording");
  d_.events.emit("recording_trigger_source", label);
  spawn([this, session]() -> boost::asio::awaitable<void> {
    const auto outcome = co_await d_.ops.start(session);
    on_started(session, outcome);
  });
}

void TriggerMachine::on_started(SessionId session, const std::expected<void, std::string>& outcome) {
  if (!outcome) {
    QV_ERROR(kTarget, "Failed to start recording after activation delay: {}", outcome.error());
    // Only this hold's session ends; one that replaced it is left alone.
    d_.controller.end_session(session, EndReason::StartFailed);
    d_.events.emit("error", nlohmann::ordered_json{{"message", outcome.error()}});
    return;
  }
  if (!d_.controller.is_recording(session)) {
    // Released, cancelled or stopped elsewhere while the start ran; a hold the
    // start never reached must not stay Pending for ever.
    if (d_.controller.is_live(session) && d_.controller.recording_state() == RecordingState::Pending &&
        d_.controller.end_session(session, EndReason::Cancelled)) {
      d_.events.emit("recording_cancelled", nullptr);
    }
    return;
  }
  d_.app.trigger_generation.fetch_add(1);
  const std::uint64_t threshold = d_.app.read_settings().trigger_lock_threshold;
  if (threshold == 0) return;
  // The session id is the generation that binds the timer to this hold.
  QV_INFO(kTarget, "Lock timer started: will enter locked mode in {}ms (gen={})", threshold, session);
  arm(threshold, [this, session] { on_lock(session); });
}

void TriggerMachine::on_lock(SessionId session) {
  const TriggerView v = view();
  switch (decide_lock(v, session)) {
    case TriggerAction::LockStale:
      QV_INFO(kTarget,
              "Lock timer expired but generation changed ({} → {}), ignoring (stale timer from cancelled session)",
              session, v.live.value_or(0));
      return;
    case TriggerAction::EnterLocked: break;
    default: return;
  }
  if (!d_.controller.enter_locked(session)) return;
  QV_INFO(kTarget, "Lock threshold reached → entering LOCKED mode");
  d_.events.emit("recording_locked", nullptr);
  show_first_lock_tip();
  const std::uint64_t timeout = d_.app.read_settings().trigger_silence_timeout;
  if (timeout == 0) return;
  // Silence counts from the lock, not from the last word before it.
  d_.app.mark_voice_activity();
  arm(kSilenceTickMs, [this, session, timeout] { on_silence_tick(session, timeout); });
}

void TriggerMachine::show_first_lock_tip() {
  if (lock_tip_shown_.exchange(true)) return;
  QV_INFO(kTarget, "Showing first-time lock mode tip");
  d_.events.emit("show_overlay_tip", nlohmann::ordered_json{{"message", lock_tip_text(d_.app.read_settings().ui_language)},
                                                            {"kind", "info"},
                                                            {"duration_ms", kLockTipDurationMs}});
}

void TriggerMachine::on_silence_tick(SessionId session, std::uint64_t timeout_ms) {
  switch (decide_silence_tick(view(), session, timeout_ms)) {
    case TriggerAction::KeepWatching:
      arm(kSilenceTickMs, [this, session, timeout_ms] { on_silence_tick(session, timeout_ms); });
      return;
    case TriggerAction::SilenceStop: break;
    default: return;
  }
  if (!d_.controller.trigger_transition(session, TriggerState::Locked, TriggerState::Idle)) return;
  QV_INFO(kTarget, "VAD silence timeout in Locked mode ({}s without voice) → auto-stopping", timeout_ms / 1000);
  spawn([this, session]() -> boost::asio::awaitable<void> { co_await d_.ops.stop(session); });
}

}  // namespace qv::session
