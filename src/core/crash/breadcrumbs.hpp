// The last log records before a crash, kept in fixed slots so that the fatal
// signal handler can copy them into the report without allocating or locking.
//
// `add` and `snapshot` are thread-safe. `write_report_lines` is async-signal-safe
// and may run concurrently with `add`: a slot being rewritten at that moment is
// skipped (each slot carries a sequence counter, odd while it is written).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.hpp"

namespace qv::crash {

struct Breadcrumb {
  std::int64_t time_ms;  // Unix epoch
  log::Level level;
  std::string category;  // the log target
  std::string message;
};

class BreadcrumbRing {
 public:
  static constexpr std::size_t kTargetBytes = 64;
  static constexpr std::size_t kMessageBytes = 320;

  // `home`: a folder path to replace by "~" in messages (user names live there).
  explicit BreadcrumbRing(std::size_t capacity, std::optional<std::string> home = std::nullopt);
  BreadcrumbRing(const BreadcrumbRing&) = delete;
  BreadcrumbRing& operator=(const BreadcrumbRing&) = delete;

  // Long texts are cut at a character boundary; line breaks and tabs become blanks.
  void add(log::Level level, std::string_view target, std::string_view message,
           std::chrono::system_clock::time_point time);
  // Oldest first, at most `capacity`.
  std::vector<Breadcrumb> snapshot() const;
  std::size_t capacity() const { return capacity_; }

  // Writes one "crumb <ms> <level> <target>\t<message>\n" line per complete
  // slot, oldest first, to `fd`. Async-signal-safe.
  void write_report_lines(int fd) const noexcept;

 private:
  struct Slot {
    std::atomic<std::uint32_t> seq{0};
    std::int64_t time_ms = 0;
    std::uint8_t level = 0;
    std::uint8_t target_len = 0;
    std::uint16_t message_len = 0;
    char target[kTargetBytes];
    char message[kMessageBytes];
  };

  std::size_t capacity_;
  std::optional<std::string> home_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint64_t> head_{0};  // records added so far
  mutable std::mutex mutex_;            // serialises writers (and snapshot)
};

}  // namespace qv::crash
