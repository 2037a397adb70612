// Power assertions on Linux. There is no process throttling to switch off, so
// an activity is a counted token; when its options forbid idle system sleep
// the token also holds a systemd-logind "sleep:idle" inhibitor (a file
// descriptor from Manager.Inhibit on the system bus, closed by end). Without
// a system bus or logind the token is still handed out, so the callers'
// slots and log lines behave the same everywhere.
//
// Thread-safety: any thread; D-Bus calls are bounded by a time limit.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/power_assertions.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace qv::platform::linux_backend {

class LogindPowerAssertions final : public PowerAssertions {
 public:
  // `app_name` is the "who" shown by `systemd-inhibit --list`.
  explicit LogindPowerAssertions(std::string app_name = "Quillvox");
  ~LogindPowerAssertions() override;
  LogindPowerAssertions(const LogindPowerAssertions&) = delete;
  LogindPowerAssertions& operator=(const LogindPowerAssertions&) = delete;

  std::optional<Token> begin(std::uint64_t options, std::string_view reason) override;
  void end(Token token) override;

  // Number of live tokens holding an inhibitor (for tests and diagnostics).
  std::size_t inhibitors_held() const;

 private:
  // The system bus, connected on first use; null when unavailable (not retried).
  GDBusConnection* system_bus();
  // An inhibitor file descriptor, or -1.
  int inhibit(std::string_view reason);

  const std::string app_name_;
  mutable std::mutex mutex_;
  bool bus_tried_ = false;
  GDBusConnection* bus_ = nullptr;
  Token next_ = 1;
  std::map<Token, int> live_;  // token -> inhibitor fd or -1
};

}  // namespace qv::platform::linux_backend
