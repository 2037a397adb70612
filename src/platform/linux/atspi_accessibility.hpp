// Accessibility through AT-SPI 2. libatspi is not thread-safe, so every call
// (including releasing elements) takes one shared lock; each D-Bus call is
// limited by atspi_set_timeout. atspi_init aborts the process when there is
// no session bus or accessibility bus, so both are checked first and their
// absence makes the process "not trusted".
#pragma once

#include <memory>
#include <mutex>

#include "platform/accessibility.hpp"
#include "platform/frontmost.hpp"

namespace qv::platform::linux_backend {

class AtspiAccessibility final : public Accessibility {
 public:
  // `frontmost` tells which application's focus is the system-wide focus.
  explicit AtspiAccessibility(Frontmost& frontmost);

  bool is_trusted() override;
  bool system_element_available() override;
  AxResult<AxElementPtr> system_focused() override;
  AxResult<AxElementPtr> app_focused(int32_t pid) override;
  ManualAccessibilityResult set_manual_accessibility(int32_t pid) override;

 private:
  bool ensure_init();

  Frontmost& frontmost_;
  std::shared_ptr<std::recursive_mutex> mutex_;
  int init_state_ = 0;  // 0 not tried, 1 ready, -1 unavailable
};

}  // namespace qv::platform::linux_backend
