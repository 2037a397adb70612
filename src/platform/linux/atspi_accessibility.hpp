// Accessibility through AT-SPI 2, spoken over our own private connection to
// the accessibility bus (AtspiBus: GDBus, no libatspi), so no call shares
// client state with GTK's accessibility bridge in this process.
//
// Threading: every member, and every element it hands out, may be used from
// any thread at once; nothing is serialised beyond the bus connection.
// Bounded waits: each D-Bus call waits at most kAtspiCallLimitMs; the search
// for an application's focused element stops after kFocusSearchLimitMs or
// kMaxFocusNodes elements; an application that does not answer is skipped
// after its first time-out (AtspiBus), so it costs one call limit.
// Own process: this process is never queried through the bus (its bridge
// answers on our main thread, which may be the one waiting): its pid answers
// "no element" at once.
// Failure: no bus, or a bus that went away, makes the process "not trusted"
// (checked again at most once a second); no call aborts or throws.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/accessibility.hpp"
#include "platform/frontmost.hpp"
#include "platform/linux/atspi_bus.hpp"

namespace qv::platform::linux_backend {

inline constexpr int kMaxFocusNodes = 3000;
inline constexpr int kFocusSearchLimitMs = 2000;

class AtspiAccessibility final : public Accessibility {
 public:
  // `frontmost` tells which application's focus is the system-wide focus.
  explicit AtspiAccessibility(Frontmost& frontmost);

  bool is_trusted() override;
  bool system_element_available() override;
  AxResult<AxElementPtr> system_focused() override;
  AxResult<AxElementPtr> app_focused(int32_t pid) override;
  ManualAccessibilityResult set_manual_accessibility(int32_t pid) override;

  // Calls that ran into their limit since the start (for tests).
  uint64_t timeouts() const { return bus_->timeouts(); }

 private:
  // The application object of a process; none for this process.
  std::optional<AtspiRef> find_app(int32_t pid);

  Frontmost& frontmost_;
  std::shared_ptr<AtspiBus> bus_;
  const pid_t own_pid_;
};

}  // namespace qv::platform::linux_backend
