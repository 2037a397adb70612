#include "runtime/real_clock.hpp"

#include "runtime/named_thread.hpp"

namespace qv::runtime {

RealClock::RealClock() {
  auto started = start_named_thread("qv-timer", [this] { run(); });
  if (!started) {
    // Without its thread the clock cannot keep any deadline; nothing sensible
    // can run after that.
    std::terminate();
  }
  thread_ = std::move(*started);
}

RealClock::~RealClock() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Callbacks never run are destroyed here, outside the lock and while the
  // clock is still whole: what they own may cancel its own timers as it goes.
  decltype(timers_) pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(timers_);
    due_of_.clear();
  }
  pending.clear();
}

SteadyTime RealClock::now_steady() const { return std::chrono::steady_clock::now(); }
SystemTime RealClock::now_system() const { return std::chrono::system_clock::now(); }

TimerId RealClock::schedule_at(SteadyTime when, TimerCallback fn) {
  TimerId id;
  bool earliest;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    auto it = timers_.emplace(std::pair{when, id}, std::move(fn)).first;
    due_of_.emplace(id, when);
    earliest = it == timers_.begin();
  }
  if (earliest) wake_.notify_all();
  return id;
}

bool RealClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto due = due_of_.find(id);
  if (due == due_of_.end()) return false;
  timers_.erase(std::pair{due->second, id});
  due_of_.erase(due);
  return true;
}

void RealClock::sleep_until(SteadyTime when) { std::this_thread::sleep_until(when); }

void RealClock::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    // A copy: the node may be cancelled while we wait.
    const SteadyTime due = first->first.first;
    if (due > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    TimerCallback fn = std::move(first->second);
    due_of_.erase(first->first.second);
    timers_.erase(first);
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace qv::runtime
