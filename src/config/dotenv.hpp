// Developer override files `.env` and `.env.local`: their key/value pairs back
// up the process environment (see env_config.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::config {

using EnvPairs = std::map<std::string, std::string, std::less<>>;

// Applies the lines of one file to `pairs`; a later line replaces an earlier
// value of the same key. Malformed lines are skipped. Pure.
void parse_dotenv_text(std::string_view text, EnvPairs& pairs);

// `.env` then `.env.local` in each folder, in order; a path already listed is not repeated.
std::vector<std::filesystem::path> dotenv_candidate_files(std::span<const std::filesystem::path> folders);

// The working folder, its parent, the running executable's folder and its
// parent, leaving out those that cannot be determined.
std::vector<std::filesystem::path> default_dotenv_folders();

// Reads every candidate file of `folders` that is readable UTF-8 text (others are skipped).
EnvPairs load_dotenv_pairs(std::span<const std::filesystem::path> folders);

// The pairs of one process (or one test), loaded on first use and never again.
// Thread-safe: concurrent first callers wait for the single load, after which
// the pairs are read-only.
class DotenvStore {
 public:
  using FolderProvider = std::function<std::vector<std::filesystem::path>()>;

  // `folders` is asked once, when the load runs.
  explicit DotenvStore(FolderProvider folders);
  explicit DotenvStore(std::vector<std::filesystem::path> folders);

  // Loads the files unless that already happened.
  void load() const;
  // The stored value of `key` (untrimmed), loading first if needed.
  std::optional<std::string> get(std::string_view key) const;

 private:
  FolderProvider folders_;
  mutable std::once_flag once_;
  mutable EnvPairs pairs_;
};

}  // namespace qv::config
