// The process-wide logger. Every subsystem writes through the macros below with
// a target (a module path such as "murmelin_lib::audio::capture"); the installed
// logger filters by target and level and formats one line per record.
//
// Thread-safety: every function here may be called from any thread once the
// logger is installed. Before `install` (and after `shutdown`) records go to
// standard error with the default "info" filter, so early messages are not lost;
// observers then see every level (see logger.hpp for installing).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <fmt/format.h>

namespace qv::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
  Level level;
  std::string_view target;  // empty when the origin has no module path
  std::string_view message;
  std::chrono::system_clock::time_point time;
};

// A destination for formatted records. Implementations must be safe to call
// from several threads at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
  virtual void flush() {}
};

// True when a record of this level and target passes the installed filter.
bool enabled(Level level, std::string_view target);
// Formats and hands the record to every sink. Never throws.
void write(Level level, std::string_view target, std::string_view message);

// Observers see every record that passes the filter (crash-report breadcrumbs,
// test capture). Returns an id for `remove_observer`.
using Observer = std::function<void(const Record&)>;
int add_observer(Observer observer);
void remove_observer(int id);
void flush();

}  // namespace qv::log

#define QV_LOG(level, target, ...)                                              \
  do {                                                                          \
    if (::qv::log::enabled((level), (target)))                                  \
      ::qv::log::write((level), (target), ::fmt::format(__VA_ARGS__));          \
  } while (0)

#define QV_ERROR(target, ...) QV_LOG(::qv::log::Level::Error, target, __VA_ARGS__)
#define QV_WARN(target, ...) QV_LOG(::qv::log::Level::Warn, target, __VA_ARGS__)
#define QV_INFO(target, ...) QV_LOG(::qv::log::Level::Info, target, __VA_ARGS__)
#define QV_DEBUG(target, ...) QV_LOG(::qv::log::Level::Debug, target, __VA_ARGS__)
#define QV_TRACE(target, ...) QV_LOG(::qv::log::Level::Trace, target, __VA_ARGS__)
