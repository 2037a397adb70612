// The press-and-hold trigger: a press starts a recording after the
// activation delay, the release stops it (or throws it away when it was too
// short to count), holding past the lock threshold keeps it going hands-free
// until a tap or a stretch of silence, and the cancel gesture discards it.
// The decisions are trigger_rules; this class carries them out.
//
// Every session it starts belongs to it by id: each timer carries the id of
// the hold it was armed for and does nothing once that session is no longer
// live, so a recording stopped by the shortcut, the UI or the service leaves
// no timer that could stop, lock or type later.
//
// Threading: the TriggerSink calls may come from any thread and return at
// once; they, the timers and the continuations of start, stop and discard
// all run on one strand of the runtime, so each check and the transition it
// leads to happen together. Start, stop and discard run as tasks on that
// strand too. Log target murmelin_lib::commands.
//
// Lifetime: every reference in TriggerMachineDeps must outlive the machine;
// the runtime behind the executor must be stopped before it is destroyed
// (queued work refers to it). Timers still pending at destruction fire into
// nothing.
//
// Failure: a start that fails ends the hold with an `error` event carrying
// the start's text; nothing else reports failure.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "events/event_sink.hpp"
#include "events/trigger_sink.hpp"
#include "runtime/clock.hpp"
#include "session/session_controller.hpp"
#include "session/trigger_rules.hpp"
#include "state/app_state.hpp"

namespace qv::session {

// The session operations the machine drives, each for one session id.
struct TriggerOps {
  // Starts recording the Pending session; success or the error text.
  std::function<boost::asio::awaitable<std::expected<void, std::string>>(SessionId)> start;
  // Stops the session and types its text; does nothing once it is not live.
  std::function<boost::asio::awaitable<void>(SessionId)> stop;
  // Throws the session away; does nothing once it is not live.
  std::function<boost::asio::awaitable<void>(SessionId)> discard;
  // Shows and focuses the main window (sign-in tip); must not block.
  std::function<void()> show_main_window;
};

struct TriggerMachineDeps {
  state::AppState& app;
  SessionController& controller;
  events::EventSink& events;
  runtime::Clock& clock;
  boost::asio::any_io_executor executor;
  TriggerOps ops;
};

class TriggerMachine final : public events::TriggerSink {
 public:
  explicit TriggerMachine(TriggerMachineDeps deps);
  ~TriggerMachine() override;
  TriggerMachine(const TriggerMachine&) = delete;
  TriggerMachine& operator=(const TriggerMachine&) = delete;

  void press(std::string_view source) override;
  void release(std::string_view source) override;
  void cancel(std::string_view source) override;
  void trigger_disabled(std::string_view source) override;

 private:
  struct Link;

  TriggerView view() const;
  void post(std::function<void()> fn);
  void arm(std::uint64_t delay_ms, std::function<void()> on_strand);
  void spawn(std::function<boost::asio::awaitable<void>()> task);

  void handle_press(const std::string& source);
  void handle_release(const std::string& source);
  void handle_cancel(const std::string& source);
  void handle_disabled(const std::string& source);
  void begin_pending(const std::string& source);
  void tap_stop(SessionId session, const std::string& source);
  void release_stop(const TriggerView& v, TriggerAction action, const std::string& source);
  void discard(const TriggerView& v);
  void on_activation(SessionId session, std::string label);
  void on_started(SessionId session, const std::expected<void, std::string>& outcome);
  void on_lock(SessionId session);
  void show_first_lock_tip();
  void on_silence_tick(SessionId session, std::uint64_t timeout_ms);

  TriggerMachineDeps d_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::shared_ptr<Link> link_;
  // The source that pressed the current hold (strand only).
  std::optional<std::pair<SessionId, std::string>> hold_source_;
  // Set when the first Locked mode of the process shows its tip.
  std::atomic<bool> lock_tip_shown_{false};
};

}  // namespace qv::session
