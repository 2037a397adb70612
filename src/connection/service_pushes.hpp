// The service's pushes on any connection, handled beside the busy notice on
// the one message router: text typed into the focused application (pushed
// from another device), the device-remember prompt, and requests for the
// focused field's text.
//
// Threading: the router calls the handlers on the io thread; they only log,
// emit and queue. Deliveries run on the blocking pool one at a time, in
// arrival order, and type under the injection lock that the recording's own
// typing takes too, so pushed text never interleaves with dictated text.
// Cursor-context requests run on the blocking pool, one at a time: a request
// arriving while one is answered gets an empty context at once.
// Replies go back on the connection the request came on, or are dropped when
// it has closed; they never go to a newer connection or session.
// Pushed text is logged by its length only; names and round ids from the
// service with their control characters escaped.
// Lifetime: create with make_shared; queued jobs keep the object alive. The
// references in the dependencies must outlive it.
// Failure: nothing is thrown; bad pushes are logged once and not typed, a
// refused delivery is answered delivery_success false, and the connection is
// never touched. A pool job that throws is logged and answered the same way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/focus_queries.hpp"
#include "events/event_sink.hpp"
#include "injector/text_injector.hpp"
#include "platform/desktop_clock.hpp"
#include "protocol/message_router.hpp"
#include "protocol/websocket_client.hpp"
#include "state/app_state.hpp"

namespace qv::connection {

struct PushDeps {
  state::AppState& app;
  events::EventSink& events;
  desktop::FocusQueries& focus;
  injector::TextInjector& injector;
  platform::DesktopClock& clock;  // the delivery's waits
  std::mutex& injection_lock;     // shared with the recording's typing
  // Runs a blocking job on the blocking pool without waiting.
  std::function<void(std::function<void()>)> run_blocking;
  // Starts watching the field the text went into (raw, typed, pid, before);
  // may be empty.
  std::function<void(std::optional<std::string>, std::string, std::int32_t, std::optional<std::string>)>
      register_pending;
};

// Where a reply goes: the connection the request came on.
struct ReplyTo {
  protocol::WebSocketClient::Weak client;
  std::weak_ptr<protocol::Connection> connection;
  static ReplyTo of(const protocol::WebSocketClient& origin);
};

struct DeliveryJob {
  std::string text;   // cleaned, never empty
  std::string round;  // "" when the push had none
  std::optional<std::string> raw;
  ReplyTo reply;
};

// What one delivery did, for the reply and the event.
struct DeliveryReport {
  bool delivered = false;  // seen in the field
  bool pasted = false;
  bool fallback = false;   // offered for copying
  bool success() const { return !fallback; }
};

class ServicePushes : public std::enable_shared_from_this<ServicePushes> {
 public:
  explicit ServicePushes(PushDeps deps) : d_(std::move(deps)) {}

  // Installs the text-delivery, device-prompt and cursor-context handlers.
  void attach(protocol::MessageRouter& router);

  // The handlers (io thread; they never block).
  void on_text_delivery(const protocol::WebSocketClient& origin, const protocol::TranscriptionResult& r);
  void on_device_prompt(const protocol::TranscriptionResult& r);
  void on_cursor_context_request(const protocol::WebSocketClient& origin, const protocol::TranscriptionResult& r);

  // One delivery, start to reply. Blocks for up to about a second (activation
  // and the landing checks); takes the injection lock while it types.
  DeliveryReport deliver_remote_text(const DeliveryJob& job);
  // Reads the focused field (unless capture is off or it is a password
  // field) and replies. Blocks for the accessibility calls.
  void reply_cursor_context(const std::string& round, bool capture_on, const ReplyTo& reply);

 private:
  void enqueue(DeliveryJob job);
  void drain();
  bool seen_round(const std::string& round);

  PushDeps d_;
  std::mutex mutex_;
  std::deque<DeliveryJob> queue_;  // guarded by mutex_
  bool draining_ = false;          // guarded by mutex_
  std::deque<std::string> rounds_; // recent delivery rounds, guarded by mutex_
  std::atomic<bool> context_busy_{false};
};

}  // namespace qv::connection
