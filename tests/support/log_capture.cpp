#include "support/log_capture.hpp"

namespace qv::test {

LogCapture::LogCapture() {
  id_ = log::add_observer([this](const log::Record& r) {
    std::lock_guard lock(mutex_);
    records_.push_back({r.level, std::string(r.target), std::string(r.message)});
  });
}

LogCapture::~LogCapture() { log::remove_observer(id_); }

std::vector<CapturedRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

int LogCapture::count(const std::string& message) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& r : records_) n += r.message == message;
  return n;
}

int LogCapture::count_containing(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& r : records_) n += r.message.find(fragment) != std::string::npos;
  return n;
}

bool LogCapture::contains(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_)
    if (r.message.find(fragment) != std::string::npos) return true;
  return false;
}

bool LogCapture::has(log::Level level, const std::string& message) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_)
    if (r.level == level && r.message == message) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace qv::test
