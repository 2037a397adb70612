#include "desktop/typing_monitor.hpp"

#include <cmath>

#include "config/settings_ops.hpp"
#include "core/log/log.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::typing_monitor";

double distance(platform::Point a, platform::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void on_key_down(TypingStats& stats, std::uint64_t now_ms) {
  const std::uint64_t last = stats.last_key_ms.load(std::memory_order_relaxed);
  if (last != 0 && now_ms >= last && now_ms - last <= kTypingGapMs) {
    stats.key_count.fetch_add(1, std::memory_order_relaxed);
  } else {
    stats.session_start_ms.store(now_ms, std::memory_order_relaxed);
    stats.key_count.store(1, std::memory_order_relaxed);
  }
  stats.last_key_ms.store(now_ms, std::memory_order_relaxed);
}

void TypingMonitor::tick(std::uint64_t now_ms) {
  if (app_.get_recording_state() != state::RecordingState::Idle) {
    clear_stretch();
    forget_place();
    return;
  }
  const std::uint64_t start = stats_.session_start_ms.load();
  const std::uint64_t last = stats_.last_key_ms.load();
  if (start == 0 || last == 0) {
    forget_place();
    return;
  }
  if (now_ms > last + kTypingGapMs) {
    clear_stretch();
    forget_place();
    return;
  }
  if (!same_place()) return;
  const std::uint64_t tip = stats_.last_tip_ms.load();
  const bool due = stats_.key_count.load() >= kTipMinKeys && now_ms >= start + kTipMinStretchMs &&
                   (tip == 0 || now_ms >= tip + kTipIntervalMs);
  if (due) decide_tip(now_ms);
}

bool TypingMonitor::same_place() {
  const auto pid = queries_.frontmost_pid ? queries_.frontmost_pid() : std::nullopt;
  if (pid_ && pid && *pid != *pid_) {
    clear_stretch();
    forget_place();
    return false;
  }
  if (!pid_ && pid) pid_ = pid;  // no answer keeps the stretch going
  const auto caret = queries_.caret_position ? queries_.caret_position() : std::nullopt;
  if (caret_ && caret && distance(*caret, *caret_) > kCaretJumpPoints) {
    clear_stretch();
    pid_ = pid;
    caret_ = caret;
    return false;
  }
  if (!caret_ && caret) caret_ = caret;
  return true;
}

void TypingMonitor::decide_tip(std::uint64_t now_ms) {
  const double seconds = static_cast<double>(now_ms - stats_.session_start_ms.load()) / 1000.0;
  const config::Settings settings = app_.read_settings();
  const auto hotkey = config::keyboard_trigger_hotkey(settings);
  const auto& t = settings.voice_input_trigger;
  if (!app_.is_signed_in()) {
    QV_INFO(kTarget, "Keyboard monitor: typing for {:.1f}s — showing login tip", seconds);
    events_.emit("show_login_tip", nullptr);
  } else if (hotkey || t.mouse != config::MouseTrigger::Disabled ||
             t.touchpad != config::TouchpadTrigger::Disabled) {
    QV_INFO(kTarget, "Keyboard monitor: typing for {:.1f}s — showing voice tip (keyboard_hotkey: {})", seconds,
            hotkey.value_or(""));
    events_.emit("show_voice_tip", hotkey.value_or(""));
  } else {
    QV_DEBUG(kTarget, "Keyboard monitor: typing for {:.1f}s but all voice input triggers are disabled", seconds);
  }
  stats_.last_tip_ms.store(now_ms);
  clear_stretch();
  forget_place();
}

void TypingMonitor::clear_stretch() {
  stats_.session_start_ms.store(0);
  stats_.last_key_ms.store(0);
  stats_.key_count.store(0);
}

void TypingMonitor::forget_place() {
  pid_.reset();
  caret_.reset();
}

}  // namespace qv::desktop
