#include "updater/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "updater/archive_paths.hpp"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> io_error(std::string_view what, const fs::path& p, int err) {
  return std::unexpected(fmt::format("{} {}: {}", what, p.string(), std::strerror(err)));
}

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

EntryKind kind_of(archive_entry* e) {
  if (archive_entry_hardlink(e)) return EntryKind::Hardlink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: return EntryKind::File;
    case AE_IFDIR: return EntryKind::Directory;
    case AE_IFLNK: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

std::string archive_text(archive* a, std::string_view fallback) {
  const char* s = archive_error_string(a);
  return s ? std::string(s) : std::string(fallback);
}

// Points the entry into the staging folder; the checked names only.
struct Budget {
  std::uint64_t limit = kMaxUnpackedBytes;
  std::uint64_t used = 0;
};

std::expected<void, std::string> redirect_entry(archive_entry* e, const fs::path& staging, ArchiveChecker& checker,
                                                Budget& budget) {
  ArchiveEntry info{archive_entry_pathname(e) ? archive_entry_pathname(e) : "", kind_of(e), ""};
  if (info.kind == EntryKind::Symlink && archive_entry_symlink(e)) info.link_target = archive_entry_symlink(e);
  if (info.kind == EntryKind::Hardlink) info.link_target = archive_entry_hardlink(e);
  auto inner = checker.check(info);
  if (!inner) return std::unexpected(inner.error());
  // Every entry with data is counted: pax lets a hard link carry data, which
  // goes into the file it names.
  const auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
  if (size > budget.limit - budget.used) return std::unexpected(std::string("the update archive unpacks too large"));
  budget.used += size;
  archive_entry_set_pathname(e, (staging / *inner).c_str());
  if (info.kind == EntryKind::Hardlink) {
    auto target = normalize_relative(info.link_target);
    archive_entry_set_hardlink(e, (staging / target->substr(checker.top_folder().size() + 1)).c_str());
  }
  return {};
}

std::expected<void, std::string> copy_data(archive* in, archive* out) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return std::unexpected(archive_text(in, "unreadable update archive"));
    if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK)
      return std::unexpected(archive_text(out, "could not write the update"));
  }
}

std::expected<void, std::string> unpack_entries(archive* in, archive* out, const fs::path& staging,
                                                std::uint64_t limit) {
  ArchiveChecker checker;
  Budget budget{limit};
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in, &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected(archive_text(in, "unreadable update archive"));
    if (auto ok = redirect_entry(e, staging, checker, budget); !ok) return ok;
    if (archive_write_header(out, e) != ARCHIVE_OK) return std::unexpected(archive_text(out, "could not unpack the update"));
    if (archive_entry_size(e) > 0)
      if (auto ok = copy_data(in, out); !ok) return ok;
    if (archive_write_finish_entry(out) != ARCHIVE_OK)
      return std::unexpected(archive_text(out, "could not unpack the update"));
  }
  if (checker.top_folder().empty()) return std::unexpected(std::string("the update archive is empty"));
  return {};
}

}  // namespace

fs::path default_install_dir(const fs::path& home) { return home / ".local" / "lib" / "quillvox"; }

std::expected<void, std::string> check_installed_copy(const fs::path& self_exe, const fs::path& install_dir) {
  std::error_code ec;
  const fs::path expected = install_dir / kProgramRelative;
  if (fs::exists(expected, ec) && fs::equivalent(self_exe, expected, ec)) return {};
  return std::unexpected(fmt::format(
      "this copy of Quillvox ({}) is not a per-user installation in {}; it cannot install updates",
      self_exe.string(), install_dir.string()));
}

std::expected<void, std::string> extract_archive(const fs::path& archive_path, const fs::path& staging,
                                                 std::uint64_t budget) {
  if (::mkdir(staging.c_str(), 0755) != 0) return io_error("could not create", staging, errno);
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(std::string("could not start unpacking"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // No ARCHIVE_EXTRACT_PERM/OWNER: modes pass through the umask and set-id
  // bits are dropped. Entry names are redirected to absolute paths below the
  // staging folder, so absolute names are refused by the entry check instead
  // of SECURE_NOABSOLUTEPATHS.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(archive_text(in.get(), "unreadable update archive"));
  auto r = unpack_entries(in.get(), out.get(), staging, budget);
  if (r && archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(archive_text(out.get(), "could not unpack the update"));
  return r;
}

std::expected<void, std::string> check_program(const fs::path& staging) {
  struct stat st {};
  const fs::path program = staging / kProgramRelative;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return std::unexpected(fmt::format("the update archive holds no program file {}", kProgramRelative));
  return {};
}

std::expected<void, std::string> swap_into_place(const fs::path& staging, const fs::path& install_dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno == ENOENT && ::rename(staging.c_str(), install_dir.c_str()) == 0) return {};
  return io_error("could not replace", install_dir, errno);
}

}  // namespace qv::updater
