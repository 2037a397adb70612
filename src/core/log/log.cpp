// Minimal dispatch until the configurable logger lands: info and above to stderr.
#include "core/log/log.hpp"

#include <cstdio>
#include <map>
#include <mutex>

namespace qv::log {
namespace {
std::mutex g_mutex;
std::map<int, Observer> g_observers;
int g_next_id = 1;
const char* level_name(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?????";
}
}  // namespace

bool enabled(Level level, std::string_view) { return level <= Level::Trace; }

void write(Level level, std::string_view target, std::string_view message) {
  Record r{level, target, message, std::chrono::system_clock::now()};
  std::lock_guard lock(g_mutex);
  for (auto& [id, obs] : g_observers) obs(r);
  if (level <= Level::Info)
    std::fprintf(stderr, "[%s] %.*s — %.*s\n", level_name(level), int(target.size()), target.data(),
                 int(message.size()), message.data());
}

int add_observer(Observer observer) {
  std::lock_guard lock(g_mutex);
  g_observers.emplace(g_next_id, std::move(observer));
  return g_next_id++;
}

void remove_observer(int id) {
  std::lock_guard lock(g_mutex);
  g_observers.erase(id);
}

void flush() { std::fflush(stderr); }

}  // namespace qv::log
