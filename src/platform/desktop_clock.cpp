#include "platform/desktop_clock.hpp"

#include <algorithm>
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

int64_t RuntimeDesktopClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(clock_.now_steady().time_since_epoch()).count();
}

void RuntimeDesktopClock::sleep_ms(int64_t ms) {
  if (ms > 0) clock_.sleep_for(std::chrono::milliseconds(ms));
}

void RuntimeDesktopClock::run_later(int64_t delay_ms, std::function<void()> fn) {
  clock_.schedule_after(std::chrono::milliseconds(std::max<int64_t>(delay_ms, 0)),
                        [fn = std::move(fn)]() mutable { std::thread(std::move(fn)).detach(); });
}

}  // namespace qv::platform
