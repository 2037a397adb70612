#include <unistd.h>

#include <cerrno>

#include "core/log/format.hpp"
#include "core/log/sinks.hpp"

namespace qv::log {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void StderrSink::write(const Record& record) {
  std::string line;
  format_log_line(line, record.time, record);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  write_all(STDERR_FILENO, line);
}

}  // namespace qv::log
