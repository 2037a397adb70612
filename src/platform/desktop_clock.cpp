#include "platform/desktop_clock.hpp"

#include <chrono>
#include <thread>

namespace qv::platform {

int64_t SystemDesktopClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemDesktopClock::sleep_ms(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemDesktopClock::run_later(int64_t delay_ms, std::function<void()> fn) {
  std::thread([delay_ms, fn = std::move(fn)] {
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    fn();
  }).detach();
}

}  // namespace qv::platform
