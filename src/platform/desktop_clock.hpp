// Time as the desktop code sees it: a monotonic reading, blocking sleeps and
// work to run later without the caller waiting. The simulated clock advances
// virtual time inside `sleep_ms`, so code written against this interface runs
// deterministically in tests.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/clock.hpp"

namespace qv::platform {

class DesktopClock {
 public:
  virtual ~DesktopClock() = default;
  // Milliseconds on a monotonic scale with an arbitrary origin.
  virtual int64_t now_ms() const = 0;
  // Blocks the calling thread for `ms` (0 or less returns at once).
  virtual void sleep_ms(int64_t ms) = 0;
  // Runs `fn` once, `delay_ms` from now, on some other thread (real clock) or
  // when virtual time passes that instant (simulated clock). Nothing waits for
  // it and it cannot be cancelled; `fn` must own everything it touches.
  virtual void run_later(int64_t delay_ms, std::function<void()> fn) = 0;
};

// The real clock: steady_clock, this_thread::sleep_for, a detached thread per
// delayed job.
class SystemDesktopClock final : public DesktopClock {
 public:
  int64_t now_ms() const override;
  void sleep_ms(int64_t ms) override;
  void run_later(int64_t delay_ms, std::function<void()> fn) override;
};

// The application's runtime clock seen as a desktop clock, so one (possibly
// scaled or virtual) clock drives everything. Delayed jobs leave the clock's
// timer thread for a detached thread of their own, since they may block.
class RuntimeDesktopClock final : public DesktopClock {
 public:
  explicit RuntimeDesktopClock(runtime::Clock& clock) : clock_(clock) {}
  int64_t now_ms() const override;
  void sleep_ms(int64_t ms) override;
  void run_later(int64_t delay_ms, std::function<void()> fn) override;

 private:
  runtime::Clock& clock_;
};

}  // namespace qv::platform
