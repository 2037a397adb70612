#include "desktop/mouse_trigger.hpp"

#include "core/log/log.hpp"
#include "desktop/trigger_thresholds.hpp"
#include "platform/input_monitor.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::trigger_monitor";

}  // namespace

int mouse_trigger_button(config::MouseTrigger trigger) {
  switch (trigger) {
    case config::MouseTrigger::MiddleButtonPress: return platform::kMiddleButton;
    case config::MouseTrigger::SideButton1Press: return platform::kSideButton1;
    case config::MouseTrigger::SideButton2Press: return platform::kSideButton2;
    case config::MouseTrigger::Disabled: break;
  }
  return 0;
}

void MouseTriggerMonitor::on_button(int button, bool down, config::MouseTrigger configured) {
  const int wanted = mouse_trigger_button(configured);
  if (wanted == 0 || button != wanted) return;
  std::unique_lock lock(mutex_);
  if (down) {
    scroll_accum_ = 0;
    cancelled_ = false;
    armed_button_ = button;
    lock.unlock();
    sink_.press(kMouseSource);
    return;
  }
  const bool cancelled = cancelled_;
  armed_button_ = 0;
  lock.unlock();
  if (!cancelled) {
    sink_.release(kMouseSource);
  } else {
    QV_INFO(kTarget, "Mouse button released after scroll-cancel — suppressing release event");
  }
}

void MouseTriggerMonitor::on_scroll(double lines) {
  std::unique_lock lock(mutex_);
  if (armed_button_ == 0 || cancelled_) return;
  scroll_accum_ += lines;
  if (scroll_accum_ > kScrollCancelLines) return;
  const double sum = scroll_accum_;
  cancelled_ = true;
  armed_button_ = 0;
  lock.unlock();
  QV_INFO(kTarget, "Mouse scroll-down cancel detected (scroll_accum={}, threshold={})", sum, kScrollCancelLines);
  sink_.cancel(kMouseSource);
}

void MouseTriggerMonitor::on_setting(config::MouseTrigger configured) {
  std::unique_lock lock(mutex_);
  if (armed_button_ == 0 || armed_button_ == mouse_trigger_button(configured)) return;
  armed_button_ = 0;
  cancelled_ = true;  // the old button's release is no longer ours to report
  lock.unlock();
  QV_INFO(kTarget, "Mouse trigger changed in the settings while its button was held — ending the hold");
  sink_.trigger_disabled(kMouseSource);
}

void MouseTriggerMonitor::on_lost() {
  std::unique_lock lock(mutex_);
  if (armed_button_ == 0) return;
  armed_button_ = 0;
  lock.unlock();
  QV_WARN(kTarget, "Mouse trigger monitor: input connection lost while the button was held — releasing");
  sink_.release(kMouseSource);
}

bool MouseTriggerMonitor::armed() const {
  std::lock_guard lock(mutex_);
  return armed_button_ != 0;
}

}  // namespace qv::desktop
