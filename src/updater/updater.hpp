// The updater: asks the update endpoint for a newer release, downloads it,
// checks its signature, unpacks it and swaps it into the install folder.
//
// Threading: both operations block (network and file work); run them on the
// blocking pool. An Updater is an immutable value: safe to use from several
// threads at once.
// Failure: every error is a text for the user. Nothing is unpacked before the
// signature, its key and its signed version have been checked; every failure
// before the final swap leaves the install folder untouched, and the private
// work folder is removed on every path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/release.hpp"

namespace qv::updater {

inline constexpr std::string_view kNotSuccessful = "update endpoint did not respond with a successful status code";

struct UpdaterConfig {
  std::string endpoint;  // may hold {{target}}, {{arch}}, {{current_version}}
  std::vector<std::pair<std::string, std::string>> headers;
  std::string current_version;
  std::string public_key;  // as configured (see signature.hpp)
  std::filesystem::path install_dir;
  std::filesystem::path self_exe;  // the running program
  std::uint64_t max_download_bytes = 512ull << 20;
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds stall_timeout{60'000};
  // Set to true when the program quits: transfers end within about a second.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using DoneCallback = std::function<void()>;

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : c_(std::move(config)) {}

  // None when the endpoint answers 204 or a release that is not newer than
  // the running version. Errors: transport text, kNotSuccessful, or
  // "invalid release document: …".
  std::expected<std::optional<Release>, std::string> check() const;

  // Downloads `release` (on_chunk per received chunk, on_done once all bytes
  // are in), verifies, unpacks and installs it. Errors include "Download
  // request failed with status: {}", the signature texts of signature.hpp, a
  // version mismatch or downgrade, an unsafe or empty archive, one larger than
  // max_download_bytes, a stalled transfer, and a copy that is not installed
  // per user.
  std::expected<void, std::string> download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                                        const DoneCallback& on_done) const;

  // Why this copy cannot install an update itself (see check_installed_copy),
  // or none when it can. Reads the file system; does not block for long.
  std::optional<std::string> install_blocked() const;

  const UpdaterConfig& config() const { return c_; }

 private:
  UpdaterConfig c_;
};

}  // namespace qv::updater
