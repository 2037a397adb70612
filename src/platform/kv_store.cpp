#include "platform/kv_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qv::platform {

KvStore::KvStore(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

std::optional<fs::path> KvStore::path() const {
  if (!folder_) return std::nullopt;
  return *folder_ / kFileName;
}

void KvStore::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  data_ = nlohmann::json::object();
  corrupt_ = false;
  auto p = path();
  if (!p) return;
  std::ifstream in(*p, std::ios::binary);
  if (!in) return;
  std::ostringstream ss;
  ss << in.rdbuf();
  auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    corrupt_ = true;
    return;
  }
  data_ = std::move(parsed);
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  load_locked();
  data_[key] = std::move(value);
}

bool KvStore::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  load_locked();
  return data_.erase(key) > 0;
}

void KvStore::clear() {
  std::lock_guard lock(mutex_);
  load_locked();
  data_ = nlohmann::json::object();
}

std::vector<std::string> KvStore::keys() {
  std::lock_guard lock(mutex_);
  load_locked();
  std::vector<std::string> out;
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

std::expected<void, std::string> KvStore::reload() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  load_locked();
  return {};
}

std::expected<void, std::string> KvStore::save() {
  std::lock_guard lock(mutex_);
  load_locked();
  auto p = path();
  if (!p) return std::unexpected("no data folder for " + std::string(kFileName));
  std::error_code ec;
  fs::create_directories(*folder_, ec);
  if (ec) return std::unexpected("cannot create " + folder_->string() + ": " + ec.message());
  ::chmod(folder_->c_str(), 0700);
  if (corrupt_) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    fs::path aside = *p;
    aside += ".invalid-" + std::to_string(secs.count());
    fs::rename(*p, aside, ec);
    corrupt_ = false;
  }
  fs::path tmp = *p;
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot write " + tmp.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  std::string text = data_.dump(2);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected("cannot write " + tmp.string() + ": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write " + tmp.string() + ": " + std::strerror(errno));
  }
  if (::rename(tmp.c_str(), p->c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected("cannot replace " + p->string() + ": " + err);
  }
  if (int dfd = ::open(folder_->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qv::platform
