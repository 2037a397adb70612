#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/log/format.hpp"
#include "core/log/sinks.hpp"

namespace fs = std::filesystem;

namespace qv::log {

std::string current_file_name(const RotationConfig& c) {
  return fmt::format("{}_rCURRENT.{}", c.basename, c.suffix);
}

std::string rotated_file_name(const RotationConfig& c, std::uint64_t index) {
  return fmt::format("{}_r{:05}.{}", c.basename, index, c.suffix);
}

std::optional<std::uint64_t> parse_rotated_index(const RotationConfig& c, std::string_view name) {
  const std::string prefix = c.basename + "_r";
  const std::string suffix = "." + c.suffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() < 5 || digits.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

std::vector<std::uint64_t> rotated_indices_to_remove(std::vector<std::uint64_t> indices, std::size_t keep) {
  std::sort(indices.begin(), indices.end());
  if (indices.size() <= keep) return {};
  indices.resize(indices.size() - keep);
  return indices;
}

std::expected<std::shared_ptr<RotatingFileSink>, std::string> RotatingFileSink::open(RotationConfig config) {
  std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(std::move(config)));
  auto indices = sink->existing_indices();
  sink->next_index_ = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end()) + 1;

  // Append: a second process started briefly (a deep-link launch handed to the
  // running instance) must not rotate away the file the first one is writing.
  if (auto r = sink->open_current(/*truncate=*/false); !r) return std::unexpected(r.error());
  if (sink->size_ >= sink->config_.limit_bytes) sink->rotate_locked();
  return sink;
}

RotatingFileSink::~RotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path RotatingFileSink::current_path() const { return config_.dir / current_file_name(config_); }

std::expected<void, std::string> RotatingFileSink::open_current(bool truncate) {
  const fs::path path = current_path();
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  off_t end = ::lseek(fd, 0, SEEK_END);
  size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  return {};
}

std::vector<std::uint64_t> RotatingFileSink::existing_indices() const {
  std::vector<std::uint64_t> out;
  std::error_code ec;
  for (fs::directory_iterator it(config_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto i = parse_rotated_index(config_, it->path().filename().native())) out.push_back(*i);
  }
  return out;
}

void RotatingFileSink::remove_old_rotated() const {
  for (auto i : rotated_indices_to_remove(existing_indices(), config_.keep)) {
    std::error_code ec;
    fs::remove(config_.dir / rotated_file_name(config_, i), ec);
  }
}

void RotatingFileSink::rotate_locked() {
  const fs::path current = current_path();
  const fs::path target = config_.dir / rotated_file_name(config_, next_index_);
  if (::rename(current.c_str(), target.c_str()) != 0) {
    // Keep writing to the same file rather than lose lines; retried at the next line.
    return;
  }
  ++next_index_;
  remove_old_rotated();
  if (!open_current(/*truncate=*/true)) {
    ::close(fd_);
    fd_ = -1;
  }
}

void RotatingFileSink::write(const Record& record) {
  std::string line;
  format_log_line(line, record.time, record);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (fd_ < 0 && !open_current(/*truncate=*/false)) return;
  if (write_all(fd_, line)) size_ += line.size();
  if (size_ >= config_.limit_bytes) rotate_locked();
}

void RotatingFileSink::flush() {
  // Every line already went to the kernel with write(2).
}

}  // namespace qv::log
