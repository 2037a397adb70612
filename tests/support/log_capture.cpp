#include "support/log_capture.hpp"

#include "core/log/format.hpp"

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

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    std::string line;
    log::format_log_line(line, {}, log::Record{r.level, r.target, r.message, {}});
    out.push_back(std::move(line));
  }
  return out;
}

bool LogCapture::line_contains(const std::string& fragment) const {
  for (const auto& line : lines())
    if (line.find(fragment) != std::string::npos) return true;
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
