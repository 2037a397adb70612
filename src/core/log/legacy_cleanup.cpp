#include "core/log/legacy_cleanup.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace qv::log {

bool is_legacy_log_name(std::string_view name) {
  return text::is_valid_utf8(name) && name.starts_with("murmelin") && (name.ends_with(".log") || name.ends_with(".log.gz"));
}

LegacyCleanup remove_legacy_logs(const std::filesystem::path& dir) {
  LegacyCleanup result;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return result;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (!is_legacy_log_name(name)) continue;
    const auto path = dir / std::string(name);
    struct stat st{};
    std::uint64_t size = ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // unlink refuses folders, so a folder with a legacy-looking name stays.
    if (::unlink(path.c_str()) == 0) {
      ++result.files;
      result.bytes += size;
    }
  }
  ::closedir(d);
  return result;
}

std::optional<std::string> legacy_cleanup_message(const LegacyCleanup& r) {
  if (r.files == 0) return std::nullopt;
  return fmt::format("[logger] cleaned up {} legacy log file(s) ({} bytes / {:.1f} MB)", r.files, r.bytes,
                     static_cast<double>(r.bytes) / 1048576.0);
}

}  // namespace qv::log
