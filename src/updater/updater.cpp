#include "updater/updater.hpp"

#include <fcntl.h>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "updater/http_get.hpp"
#include "updater/installer.hpp"
#include "updater/signature.hpp"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMaxDocumentBytes = 1u << 20;

// A private (0700) folder beside the install folder, on its file system so
// the final rename is atomic; removed with everything in it on every path.
class WorkDir {
 public:
  static std::expected<WorkDir, std::string> create(const fs::path& install_dir) {
    std::string templ = (install_dir.parent_path() / ".quillvox-update-XXXXXX").string();
    std::error_code ec;
    fs::create_directories(install_dir.parent_path(), ec);
    if (!::mkdtemp(templ.data()))
      return std::unexpected(fmt::format("cannot create a work folder beside {}: {}", install_dir.string(),
                                         std::strerror(errno)));
    // Canonical, so that no component of the unpack target is a symlink.
    return WorkDir(fs::canonical(templ, ec));
  }
  WorkDir(WorkDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  ~WorkDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

struct Download {
  std::uint64_t received = 0;
  std::optional<std::string> failure;  // why the sink stopped the transfer
};

std::expected<void, std::string> check_signed_version(const Signature& sig, const Release& release,
                                                      std::string_view current) {
  auto text = signed_version(sig.trusted_comment);
  if (!text) return std::unexpected(std::string(kSigNoVersion));
  auto v = SemVer::parse(*text);
  if (!v || compare(*v, release.semver) != 0)
    return std::unexpected(fmt::format("the signed version {} does not match the release version {}", *text,
                                       release.version));
  auto running = SemVer::parse(current);
  if (running && !is_newer(*v, *running))
    return std::unexpected(
        fmt::format("the signed version {} is not newer than the running version {}", *text, current));
  return {};
}

// What must hold before a byte is downloaded: an installed copy, a key and a
// readable signature, and a private folder to work in.
struct Prepared {
  PublicKey key;
  Signature sig;
  WorkDir work;
};

std::expected<Prepared, std::string> prepare(const UpdaterConfig& c, const Release& release) {
  if (auto ok = check_installed_copy(c.self_exe, c.install_dir); !ok) return std::unexpected(ok.error());
  auto key = parse_public_key(c.public_key);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_signature(release.signature);
  if (!sig) return std::unexpected(sig.error());
  auto work = WorkDir::create(c.install_dir);
  if (!work) return std::unexpected(work.error());
  return Prepared{*key, std::move(*sig), std::move(*work)};
}

// Downloads `url` into `archive` (created new, 0600), feeding the signature
// check as the bytes arrive. The number of bytes received, or the error.
std::expected<std::uint64_t, std::string> fetch(const UpdaterConfig& c, const std::string& url,
                                                const fs::path& archive, SignatureCheck& verify,
                                                const ChunkCallback& on_chunk) {
  Fd file{::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (file.fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", archive.string(), std::strerror(errno)));
  Download d;
  auto sink = [&](std::span<const char> chunk, std::optional<std::uint64_t> total) {
    if ((total && *total > c.max_download_bytes) || d.received + chunk.size() > c.max_download_bytes) {
      d.failure = fmt::format("the update archive is larger than {} bytes", c.max_download_bytes);
      return false;
    }
    if (!write_all(file.fd, chunk)) {
      d.failure = fmt::format("cannot write {}: {}", archive.string(), std::strerror(errno));
      return false;
    }
    d.received += chunk.size();
    verify.update({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    on_chunk(chunk.size(), total);
    return true;
  };
  HttpGetOptions o;
  o.headers = c.headers;
  o.stall_timeout = c.stall_timeout;
  o.cancel = c.cancel.get();
  auto answer = http_get(url, o, sink);
  if (d.failure) return std::unexpected(*d.failure);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("Download request failed with status: {}", answer->status));
  if (::fsync(file.fd) != 0) return std::unexpected(fmt::format("cannot write {}: {}", archive.string(), std::strerror(errno)));
  return d.received;
}

std::expected<void, std::string> unpack_and_swap(const fs::path& work, const fs::path& archive,
                                                 const fs::path& install_dir) {
  const fs::path staging = work / "staging";
  if (auto ok = extract_archive(archive, staging); !ok) return ok;
  if (auto ok = check_program(staging); !ok) return ok;
  return swap_into_place(staging, install_dir);
}

}  // namespace

std::expected<std::optional<Release>, std::string> Updater::check() const {
  HttpGetOptions o;
  o.headers = c_.headers;
  o.headers.emplace_back("Accept", "application/json");
  o.total_timeout = c_.check_timeout;
  o.stall_timeout = c_.stall_timeout;
  o.cancel = c_.cancel.get();
  std::string body;
  auto answer = http_get(fill_endpoint(c_.endpoint, c_.current_version), o,
                         [&body](std::span<const char> chunk, std::optional<std::uint64_t>) {
                           body.append(chunk.data(), chunk.size());
                           return body.size() <= kMaxDocumentBytes;
                         });
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 204) return std::optional<Release>{};
  if (answer->status < 200 || answer->status > 299) return std::unexpected(std::string(kNotSuccessful));
  auto release = parse_release(body);
  if (!release) return std::unexpected(release.error());
  auto running = SemVer::parse(c_.current_version);
  if (running && !is_newer(release->semver, *running)) return std::optional<Release>{};
  return std::optional<Release>(std::move(*release));
}

std::expected<void, std::string> Updater::download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                                               const DoneCallback& on_done) const {
  auto ready = prepare(c_, release);
  if (!ready) return std::unexpected(ready.error());
  SignatureCheck verify(ready->key, ready->sig);
  const fs::path archive = ready->work.path() / "update.tar.gz";
  auto received = fetch(c_, release.url, archive, verify, on_chunk);
  if (!received) return std::unexpected(received.error());
  on_done();

  if (*received == 0) return std::unexpected(std::string("the update archive is empty"));
  if (auto ok = verify.finish(); !ok) return ok;
  if (auto ok = check_signed_version(ready->sig, release, c_.current_version); !ok) return ok;
  return unpack_and_swap(ready->work.path(), archive, c_.install_dir);
}

std::optional<std::string> Updater::install_blocked() const {
  auto ok = check_installed_copy(c_.self_exe, c_.install_dir);
  if (ok) return std::nullopt;
  return ok.error();
}

}  // namespace qv::updater
