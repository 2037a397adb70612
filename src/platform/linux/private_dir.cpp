#include "platform/linux/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv::platform::linux_backend {
namespace fs = std::filesystem;
namespace {

// Opened without following a link: what is checked and mended is the folder
// itself. The user's own folder that is only too open is made private; one
// of another user's, or anything but a folder, is refused.
std::expected<void, std::string> make_private(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
    return std::unexpected(fmt::format("cannot open {}: {}", dir.string(), std::strerror(errno)));
  }
  struct stat st{};
  std::expected<void, std::string> out;
  if (::fstat(fd, &st) != 0) {
    out = std::unexpected(fmt::format("cannot read {}: {}", dir.string(), std::strerror(errno)));
  } else if (st.st_uid != ::getuid()) {
    out = std::unexpected(fmt::format("{} belongs to another user", dir.string()));
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    out = std::unexpected(fmt::format("cannot make {} private: {}", dir.string(), std::strerror(errno)));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    struct stat parent{};
    if (::stat(dir.parent_path().c_str(), &parent) != 0) {
      if (auto r = ensure_private_dir(dir.parent_path()); !r) return r;
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno)));
  }
  return make_private(dir);
}

std::expected<void, std::string> write_private_file(const fs::path& file, std::span<const std::byte> bytes) {
  // Written beside and renamed over: a reader never sees half a file, and
  // whatever stood at the name (a link included) is replaced, not followed.
  const fs::path tmp = file.string() + ".new";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(fmt::format("cannot write {}: {}", file.string(), std::strerror(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("cannot write {}: {}", file.string(), std::strerror(err)));
  }
  return {};
}

}  // namespace qv::platform::linux_backend
