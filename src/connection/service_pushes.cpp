#include "connection/service_pushes.hpp"

#include "connection/delivery_rules.hpp"
#include "connection/push_replies.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "protocol/log_preview.hpp"
#include "runtime/job_guard.hpp"

namespace qv::connection {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::push_handler";
// Rounds remembered so that a repeated delivery is not typed twice.
constexpr std::size_t kRememberedRounds = 64;

}  // namespace

ReplyTo ReplyTo::of(const protocol::WebSocketClient& origin) { return {origin.weak(), origin.connection()}; }

void ServicePushes::attach(protocol::MessageRouter& router) {
  using protocol::Route;
  std::weak_ptr<ServicePushes> weak = shared_from_this();
  router.set_handler(Route::TextDelivery, [weak](const protocol::WebSocketClient& origin, protocol::TranscriptionResult r) {
    if (auto self = weak.lock()) self->on_text_delivery(origin, r);
  });
  router.set_handler(Route::DeviceRememberPrompt, [weak](const protocol::WebSocketClient&, protocol::TranscriptionResult r) {
    if (auto self = weak.lock()) self->on_device_prompt(r);
  });
  router.set_handler(Route::CursorContextRequest,
                     [weak](const protocol::WebSocketClient& origin, protocol::TranscriptionResult r) {
                       if (auto self = weak.lock()) self->on_cursor_context_request(origin, r);
                     });
}

void ServicePushes::on_device_prompt(const protocol::TranscriptionResult& r) {
  QV_INFO(kTarget, "Device remember prompt received: device_name={}", r.text);
  d_.events.emit("device_remember_prompt",
                 nlohmann::ordered_json{{"device_name", r.text}, {"platform", r.delta_text.value_or("")}});
}

void ServicePushes::on_cursor_context_request(const protocol::WebSocketClient& origin,
                                              const protocol::TranscriptionResult& r) {
  const std::string round = r.round_id.value_or("");
  const bool capture_on = d_.app.read_settings().capture_input_context;
  QV_INFO(kTarget, "REQUEST_CURSOR_CONTEXT received: round_id={}, capture_on={}", round,
          capture_on);
  bool idle = false;
  if (!context_busy_.compare_exchange_strong(idle, true)) {
    QV_WARN(kTarget, "REQUEST_CURSOR_CONTEXT dropped: another request is being answered (round_id={})",
            round);
    // The service still hears back, with nothing read.
    (void)send_cursor_context_result(ReplyTo::of(origin), round, "");
    return;
  }
  d_.run_blocking([self = shared_from_this(), round, capture_on, reply = ReplyTo::of(origin)] {
    const bool answered = runtime::run_guarded("REQUEST_CURSOR_CONTEXT",
                                               [&] { self->reply_cursor_context(round, capture_on, reply); });
    if (!answered) (void)send_cursor_context_result(reply, round, "");
    self->context_busy_ = false;
  });
}

void ServicePushes::reply_cursor_context(const std::string& round, bool capture_on, const ReplyTo& reply) {
  // Password fields answer nothing (the focus queries never read them).
  const std::string context = capture_on ? d_.focus.get_focused_input_context().value_or("") : std::string();
  send_cursor_context_result(reply, round, context);
}

void ServicePushes::on_text_delivery(const protocol::WebSocketClient& origin, const protocol::TranscriptionResult& r) {
  QV_INFO(kTarget, "TEXT_DELIVERY received: [len={}]", r.text.size());
  if (r.text.empty()) return;
  const std::string round = r.round_id.value_or("");
  const std::string shown = round;
  // A refused push is answered as not delivered, so the service does not wait.
  const auto refuse = [&] { (void)send_text_delivery_result(ReplyTo::of(origin), round, false); };
  if (text::decode_utf8(r.text).size() > kMaxPushedChars) {
    QV_WARN(kTarget, "TEXT_DELIVERY dropped: {} bytes is longer than {} characters (round_id={})", r.text.size(),
            kMaxPushedChars, shown);
    return refuse();
  }
  std::string text = clean_pushed_text(r.text);
  if (text.empty()) {
    QV_WARN(kTarget, "TEXT_DELIVERY dropped: nothing left to type after control characters (round_id={})", shown);
    return refuse();
  }
  if (seen_round(round)) {
    QV_WARN(kTarget, "TEXT_DELIVERY dropped: round {} was delivered already", shown);
    return refuse();
  }
  enqueue({std::move(text), round, r.original_text, ReplyTo::of(origin)});
}

bool ServicePushes::seen_round(const std::string& round) {
  if (round.empty()) return false;
  std::lock_guard lock(mutex_);
  for (const auto& r : rounds_)
    if (r == round) return true;
  rounds_.push_back(round);
  if (rounds_.size() > kRememberedRounds) rounds_.pop_front();
  return false;
}

// One drain job at a time keeps deliveries in arrival order.
void ServicePushes::enqueue(DeliveryJob job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (draining_) return;
    draining_ = true;
  }
  d_.run_blocking([self = shared_from_this()] { self->drain(); });
}

void ServicePushes::drain() {
  for (;;) {
    DeliveryJob job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // A delivery that throws is answered as failed; the next ones still run.
    if (!runtime::run_guarded("TEXT_DELIVERY", [&] { (void)deliver_remote_text(job); }))
      (void)send_text_delivery_result(job.reply, job.round, false);
  }
}

}  // namespace qv::connection
