// The key-value store of the web UI: exactly one JSON file, auth.json in the
// application's data folder. Saves are atomic (temporary file created 0600,
// fsync, rename) and serialised; a file that cannot be parsed is moved aside
// as auth.json.invalid-<unix time> before the first save replaces it.
// Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::platform {

class KvStore {
 public:
  static constexpr const char* kFileName = "auth.json";
  // `folder` is the application's data folder; none when it cannot be found
  // (every operation then fails).
  explicit KvStore(std::optional<std::filesystem::path> folder);

  std::optional<nlohmann::json> get(const std::string& key);
  void set(const std::string& key, nlohmann::json value);
  bool erase(const std::string& key);
  void clear();
  std::vector<std::string> keys();
  // Re-reads the file, dropping unsaved changes.
  std::expected<void, std::string> reload();
  std::expected<void, std::string> save();
  std::optional<std::filesystem::path> path() const;

 private:
  void load_locked();
  std::optional<std::filesystem::path> folder_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool corrupt_ = false;
  nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace qv::platform
