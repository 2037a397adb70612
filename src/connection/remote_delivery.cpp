// deliver_remote_text as named phases: bring the target forward, insert and
// check, salvage by paste, decide on the copy fallback, tell everyone.
#include <fmt/format.h>

#include "connection/delivery_rules.hpp"
#include "connection/push_replies.hpp"
#include "connection/service_pushes.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

namespace qv::connection {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::push_handler";
// Time the window system needs to bring an activated application forward.
constexpr std::int64_t kActivationSettleMs = 300;
// Landing checks after the insertion (each delay follows the previous check).
constexpr std::int64_t kInsertCheckDelaysMs[] = {0, 100, 200};
// Landing checks after the clipboard paste.
constexpr std::int64_t kPasteCheckDelaysMs[] = {120, 150};

template <class T>
std::string some_or_none(const std::optional<T>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

std::int32_t bring_target_forward(desktop::FocusQueries& focus, platform::DesktopClock& clock) {
  const auto target = focus.get_frontmost_app_pid();
  if (!target) return 0;
  const std::int32_t current = focus.get_frontmost_app_pid().value_or(0);
  if (current == *target) {
    QV_INFO(kTarget, "Target app PID={} already frontmost — skipping activate (avoids focus disruption)", *target);
    return *target;
  }
  QV_INFO(kTarget, "Activating target app PID={} for text injection (current frontmost was {})", *target, current);
  if (!focus.activate_app_by_pid(*target)) QV_WARN(kTarget, "Failed to activate app PID={}", *target);
  clock.sleep_ms(kActivationSettleMs);
  return *target;
}

struct Before {
  std::optional<std::string> text;
  std::optional<std::int64_t> caret;
};

DeliveryVerdict check_insertion(const PushDeps& d, const std::string& text, const Before& before, std::size_t n) {
  DeliveryVerdict verdict = DeliveryVerdict::Unknown;
  for (auto delay : kInsertCheckDelaysMs) {
    d.clock.sleep_ms(delay);
    const auto answer = d.injector.verify_injection_landed(text, before.text);
    const auto caret = answer == injector::LandingVerdict::Unverifiable ? d.focus.get_caret_offset() : std::nullopt;
    const CheckStep step = after_check(verdict, answer, before.caret, caret, n);
    verdict = step.verdict;
    if (step.stop) break;
  }
  return verdict;
}

void salvage_by_paste(const PushDeps& d, const std::string& text, const Before& before, DeliveryFacts& f) {
  QV_INFO(kTarget, "macOS inject: salvage via clipboard+Cmd+V (ax_ok={}, verdict={}, focus={})", f.ax_ok,
          verdict_text(f.verdict), desktop::input_detection_name(f.focus));
  if (auto pasted = d.injector.inject_text_clipboard(text); !pasted) {
    QV_ERROR(kTarget, "macOS inject: clipboard+paste salvage errored: {}", app_error_to_string(pasted.error()));
    return;
  }
  f.pasted = true;
  for (auto delay : kPasteCheckDelaysMs) {
    d.clock.sleep_ms(delay);
    if (d.injector.verify_injection_landed(text, before.text) == injector::LandingVerdict::Landed) {
      f.verdict = DeliveryVerdict::Landed;
      break;
    }
  }
}

// Everything that types, under the injection lock.
DeliveryFacts type_and_check(const PushDeps& d, const std::string& text, Before& before, bool& salvaged) {
  std::lock_guard typing(d.injection_lock);
  const std::size_t n = text::decode_utf8(text).size();
  before = {d.focus.snapshot_focused_text(), d.focus.get_caret_offset()};
  QV_INFO(kTarget, "macOS inject: before_len={} cursor_before={}",
          some_or_none(before.text ? std::optional(text::decode_utf8(*before.text).size()) : std::nullopt),
          some_or_none(before.caret));
  DeliveryFacts f;
  f.ax_ok = d.injector.inject_at_cursor_via_ax(text).has_value();
  if (f.ax_ok) f.verdict = check_insertion(d, text, before, n);
  f.focus = d.focus.detect_text_input();
  salvaged = should_salvage(f);
  if (salvaged) salvage_by_paste(d, text, before, f);
  return f;
}

}  // namespace

DeliveryReport ServicePushes::deliver_remote_text(const DeliveryJob& job) {
  const std::int32_t target = bring_target_forward(d_.focus, d_.clock);
  d_.focus.enable_manual_accessibility(target);
  Before before;
  bool salvaged = false;
  const DeliveryFacts f = type_and_check(d_, job.text, before, salvaged);

  DeliveryReport report{f.verdict == DeliveryVerdict::Landed, f.pasted, needs_copy_fallback(f)};
  if (report.fallback) d_.events.emit("text_copy_fallback", nlohmann::ordered_json{{"text", job.text}});
  QV_INFO(kTarget, "macos_inject ax_ok={} salvage={}/{} focus={} verdict={} fallback={}", f.ax_ok, salvaged, f.pasted,
          desktop::input_detection_name(f.focus), verdict_text(f.verdict), report.fallback);
  if (report.delivered && d_.register_pending) d_.register_pending(job.raw, job.text, target, before.text);
  d_.events.emit("remote_text_delivered", nlohmann::ordered_json{{"text", job.text}, {"success", report.success()}});
  (void)send_text_delivery_result(job.reply, job.round, report.success());
  return report;
}

}  // namespace qv::connection
