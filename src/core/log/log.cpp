// Record dispatch: filter, observers, sinks.
#include <atomic>
#include <map>
#include <shared_mutex>

#include "core/log/log.hpp"
#include "core/log/logger.hpp"
#include "core/log/sinks.hpp"

namespace qv::log {
namespace {

struct Dispatch {
  std::shared_mutex mutex;  // guards spec, sinks, installed
  LogFilter spec = LogFilter::info();
  std::vector<std::shared_ptr<Sink>> sinks{std::make_shared<StderrSink>()};
  bool installed = false;
  // Fast reject without the lock: the most verbose level anything may pass.
  std::atomic<int> max_level{static_cast<int>(Level::Trace)};

  std::mutex observers_mutex;
  std::map<int, Observer> observers;
  std::atomic<int> observer_count{0};
  int next_id = 1;
};

// Never destroyed: threads may still log while static destructors run at exit.
Dispatch& dispatch() {
  static Dispatch* d = new Dispatch;
  return *d;
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  auto& d = dispatch();
  if (static_cast<int>(level) > d.max_level.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(d.mutex);
  if (d.installed) return d.spec.enabled(level, target);
  // Start-up mode: standard error takes info and above, observers take everything.
  return level <= Level::Info || d.observer_count.load(std::memory_order_relaxed) > 0;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& d = dispatch();
  Record record{level, target, message, std::chrono::system_clock::now()};
  try {
    std::shared_lock lock(d.mutex);
    if (d.installed && !d.spec.enabled(level, target)) return;
    {
      std::lock_guard obs_lock(d.observers_mutex);
      for (auto& [id, observer] : d.observers) {
        try {
          observer(record);
        } catch (...) {
        }
      }
    }
    if (!d.installed && level > Level::Info) return;
    for (auto& sink : d.sinks) {
      try {
        sink->write(record);
      } catch (...) {
      }
    }
  } catch (...) {
    // Logging never throws into its caller.
  }
}

int add_observer(Observer observer) {
  auto& d = dispatch();
  std::lock_guard lock(d.observers_mutex);
  d.observers.emplace(d.next_id, std::move(observer));
  d.observer_count.store(static_cast<int>(d.observers.size()), std::memory_order_relaxed);
  return d.next_id++;
}

void remove_observer(int id) {
  auto& d = dispatch();
  std::lock_guard lock(d.observers_mutex);
  d.observers.erase(id);
  d.observer_count.store(static_cast<int>(d.observers.size()), std::memory_order_relaxed);
}

void flush() {
  auto& d = dispatch();
  std::shared_lock lock(d.mutex);
  for (auto& sink : d.sinks) sink->flush();
}

void install(LogFilter spec, std::vector<std::shared_ptr<Sink>> sinks) {
  auto& d = dispatch();
  std::vector<std::shared_ptr<Sink>> old;
  {
    std::unique_lock lock(d.mutex);
    auto most = spec.max_level();
    d.spec = std::move(spec);
    old = std::exchange(d.sinks, std::move(sinks));
    d.installed = true;
    d.max_level.store(most ? static_cast<int>(*most) : 0, std::memory_order_relaxed);
  }
  for (auto& sink : old) sink->flush();
}

void shutdown() {
  auto& d = dispatch();
  std::vector<std::shared_ptr<Sink>> old;
  {
    std::unique_lock lock(d.mutex);
    d.spec = LogFilter::info();
    old = std::exchange(d.sinks, {std::make_shared<StderrSink>()});
    d.installed = false;
    d.max_level.store(static_cast<int>(Level::Trace), std::memory_order_relaxed);
  }
  for (auto& sink : old) sink->flush();
}

bool installed() {
  auto& d = dispatch();
  std::shared_lock lock(d.mutex);
  return d.installed;
}

}  // namespace qv::log
