#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv::config {
namespace {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now; returns errno or 0.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::filesystem::path temp_name_for(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.parent_path() /
         fmt::format(".{}.{}.{}.tmp", path.filename().string(), ::getpid(), counter.fetch_add(1));
}

}  // namespace

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.ok()) return std::unexpected(os_error_text(errno));
  ::fchmod(fd.get(), mode);
  int err = write_all(fd.get(), bytes);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (const int close_err = fd.close(); err == 0) err = close_err;
  if (err != 0) {
    ::unlink(path.c_str());
    return std::unexpected(os_error_text(err));
  }
  return {};
}

std::expected<AtomicWriteOutcome, std::string> write_file_atomically(const std::filesystem::path& path,
                                                                     std::string_view bytes, mode_t mode) {
  std::filesystem::path tmp;
  int fd_raw = -1;
  // A stale name from a crashed process is simply skipped.
  for (int attempt = 0; attempt < 16 && fd_raw < 0; ++attempt) {
    tmp = temp_name_for(path);
    fd_raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600);
    if (fd_raw < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
  if (fd_raw < 0) return std::unexpected(os_error_text(EEXIST));
  Fd fd(fd_raw);

  AtomicWriteOutcome outcome;
  if (::fchmod(fd.get(), mode) != 0) outcome.permissions_error = os_error_text(errno);

  int err = write_all(fd.get(), bytes);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (const int close_err = fd.close(); err == 0) err = close_err;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(os_error_text(err));
  }
  // Makes the rename itself durable; a failure here leaves the new file in place.
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  if (Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd.ok()) ::fsync(dfd.get());
  return outcome;
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::unexpected(os_error_text(errno));
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace qv::config
