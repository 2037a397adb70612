#include "config/dotenv.hpp"

#include <algorithm>
#include <system_error>

#include "config/atomic_file.hpp"
#include "config/text.hpp"
#include "core/text/utf8.hpp"

namespace fs = std::filesystem;

namespace qv::config {

void parse_dotenv_text(std::string_view text, EnvPairs& pairs) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;

    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("export ")) line.remove_prefix(7);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
      value = value.substr(1, value.size() - 2);
    } else {
      if (const std::size_t hash = value.find(" #"); hash != std::string_view::npos) value = value.substr(0, hash);
      value = trim_end(value);
    }
    pairs.insert_or_assign(std::string(key), std::string(value));
  }
}

std::vector<fs::path> dotenv_candidate_files(std::span<const fs::path> folders) {
  std::vector<fs::path> files;
  for (const auto& folder : folders) {
    for (const char* name : {".env", ".env.local"}) {
      fs::path p = folder / name;
      if (std::find(files.begin(), files.end(), p) == files.end()) files.push_back(std::move(p));
    }
  }
  return files;
}

std::vector<fs::path> default_dotenv_folders() {
  std::vector<fs::path> folders;
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) {
    folders.push_back(cwd);
    folders.push_back(cwd.parent_path());
  }
  if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec && exe.has_parent_path()) {
    folders.push_back(exe.parent_path());
    folders.push_back(exe.parent_path().parent_path());
  }
  return folders;
}

EnvPairs load_dotenv_pairs(std::span<const fs::path> folders) {
  EnvPairs pairs;
  for (const auto& file : dotenv_candidate_files(folders)) {
    auto text = read_whole_file(file);
    if (!text || !text::is_valid_utf8(*text)) continue;
    parse_dotenv_text(*text, pairs);
  }
  return pairs;
}

DotenvStore::DotenvStore(FolderProvider folders) : folders_(std::move(folders)) {}

DotenvStore::DotenvStore(std::vector<fs::path> folders)
    : folders_([folders = std::move(folders)] { return folders; }) {}

void DotenvStore::load() const {
  std::call_once(once_, [this] {
    const auto folders = folders_();
    pairs_ = load_dotenv_pairs(folders);
  });
}

std::optional<std::string> DotenvStore::get(std::string_view key) const {
  load();
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::config
