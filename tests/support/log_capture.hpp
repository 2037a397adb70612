// Collects the log records written while it lives (all levels, every target).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.hpp"

namespace qv::test {

struct CapturedRecord {
  log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const;
  // Number of records whose message equals `message` exactly.
  int count(const std::string& message) const;
  // Number of records whose message contains `fragment`.
  int count_containing(const std::string& fragment) const;
  // True when some record's message contains `fragment`.
  bool contains(const std::string& fragment) const;
  // True when some record at `level` has exactly this message.
  bool has(log::Level level, const std::string& message) const;
  // Every record as the log files would hold it (core/log/format.hpp).
  std::vector<std::string> lines() const;
  // True when some written line contains `fragment`.
  bool line_contains(const std::string& fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
  int id_;
};

}  // namespace qv::test
