#include "runtime/virtual_clock.hpp"

#include <memory>

namespace qv::runtime {

VirtualClock::VirtualClock(SystemTime system_start)
    : system_start_(system_start), steady_start_(SteadyTime(std::chrono::hours(1))), now_(steady_start_) {}

SteadyTime VirtualClock::now_steady() const {
  std::lock_guard lock(mutex_);
  return now_;
}

SystemTime VirtualClock::now_system() const {
  std::lock_guard lock(mutex_);
  return system_start_ + std::chrono::duration_cast<SystemTime::duration>(now_ - steady_start_);
}

TimerId VirtualClock::schedule_at(SteadyTime when, TimerCallback fn) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = add_timer(when, std::move(fn));
  }
  changed_.notify_all();
  return id;
}

TimerId VirtualClock::add_timer(SteadyTime when, TimerCallback fn) {
  const TimerId id = next_id_++;
  timers_.emplace(std::pair{when, id}, std::move(fn));
  due_of_.emplace(id, when);
  return id;
}

bool VirtualClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto due = due_of_.find(id);
  if (due == due_of_.end()) return false;
  timers_.erase(std::pair{due->second, id});
  due_of_.erase(due);
  return true;
}

// A sleeper is a pending timer, so wait_for_pending sees it. The look at the
// time and the timer are one step: an advance between them would pass the
// deadline with no timer there to wake the sleeper.
void VirtualClock::sleep_until(SteadyTime when) {
  auto woke = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  if (now_ >= when) return;
  add_timer(when, [this, woke] {
    {
      std::lock_guard lock(mutex_);
      *woke = true;
    }
    changed_.notify_all();
  });
  changed_.notify_all();
  changed_.wait(lock, [&] { return *woke; });
}

void VirtualClock::advance(Duration d) {
  std::lock_guard serial(advance_mutex_);
  run_until(now_steady() + d);
}

void VirtualClock::advance_to(SteadyTime target) {
  std::lock_guard serial(advance_mutex_);
  run_until(target);
}

void VirtualClock::run_until(SteadyTime target) {
  std::unique_lock lock(mutex_);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto first = timers_.begin();
    if (first->first.first > now_) now_ = first->first.first;
    TimerCallback fn = std::move(first->second);
    due_of_.erase(first->first.second);
    timers_.erase(first);
    lock.unlock();
    changed_.notify_all();
    fn();
    lock.lock();
  }
  if (target > now_) now_ = target;
  lock.unlock();
  changed_.notify_all();
}

std::size_t VirtualClock::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool VirtualClock::wait_for_pending(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return timers_.size() >= n; });
}

}  // namespace qv::runtime
