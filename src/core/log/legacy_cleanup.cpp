#include "core/log/legacy_cleanup.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qv::log {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool is_legacy_log_name(std::string_view name) {
  return is_valid_utf8(name) && name.starts_with("murmelin") && (name.ends_with(".log") || name.ends_with(".log.gz"));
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
