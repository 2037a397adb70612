// The log sinks: standard error, and numbered size-rotating files.
//
// Both write one formatted line per record with a single write(2) under their
// own mutex, so lines from different threads never mix and nothing sits in a
// user-space buffer when the process dies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.hpp"

namespace qv::log {

// Writes to file descriptor 2. Thread-safe.
class StderrSink final : public Sink {
 public:
  void write(const Record& record) override;

 private:
  std::mutex mutex_;
};

// Appends `text` to `fd`, retrying short writes and EINTR. False on error.
bool write_all(int fd, std::string_view text);

inline constexpr std::uint64_t kDefaultLogFileLimit = 10ull * 1024 * 1024;  // 10 MiB
inline constexpr std::size_t kDefaultRotatedFilesKept = 5;

struct RotationConfig {
  std::filesystem::path dir;  // must exist
  std::string basename = "quillvox";
  std::string suffix = "log";
  std::uint64_t limit_bytes = kDefaultLogFileLimit;
  std::size_t keep = kDefaultRotatedFilesKept;
};

// "quillvox_rCURRENT.log" and "quillvox_r00007.log".
std::string current_file_name(const RotationConfig& config);
std::string rotated_file_name(const RotationConfig& config, std::uint64_t index);
// The sequence number of a rotated file name of this config (five digits or more).
std::optional<std::uint64_t> parse_rotated_index(const RotationConfig& config, std::string_view name);
// Which of `indices` go when only the `keep` highest may stay.
std::vector<std::uint64_t> rotated_indices_to_remove(std::vector<std::uint64_t> indices, std::size_t keep);

// Writes into <dir>/quillvox_rCURRENT.log. When the file reaches the limit it is
// renamed to the next numbered name (highest existing + 1) and a new current file
// is started; rotated files beyond the `keep` most recent are deleted. A current
// file left by an earlier run is appended to (rotated on open only when full).
// Thread-safe. Write and rotation errors are swallowed: logging must not
// take the program down.
class RotatingFileSink final : public Sink {
 public:
  // Fails with a readable reason when the current file cannot be opened.
  static std::expected<std::shared_ptr<RotatingFileSink>, std::string> open(RotationConfig config);
  ~RotatingFileSink() override;
  RotatingFileSink(const RotatingFileSink&) = delete;
  RotatingFileSink& operator=(const RotatingFileSink&) = delete;

  void write(const Record& record) override;
  void flush() override;
  std::filesystem::path current_path() const;

 private:
  explicit RotatingFileSink(RotationConfig config) : config_(std::move(config)) {}
  std::expected<void, std::string> open_current(bool truncate);
  void rotate_locked();
  void remove_old_rotated() const;
  std::vector<std::uint64_t> existing_indices() const;

  RotationConfig config_;
  std::mutex mutex_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t next_index_ = 0;
};

}  // namespace qv::log
