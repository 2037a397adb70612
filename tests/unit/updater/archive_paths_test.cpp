#include <gtest/gtest.h>

#include "updater/archive_paths.hpp"

namespace qv::updater {
namespace {

TEST(ArchivePaths, KeepsEntriesBelowTheSingleTopFolder) {
  std::string top;
  const std::vector<std::pair<ArchiveEntry, std::string>> ok = {
      {{"quillvox-1.2.0/", EntryKind::Directory, ""}, ""},
      {{"quillvox-1.2.0/bin/quillvox", EntryKind::File, ""}, "bin/quillvox"},
      {{"./quillvox-1.2.0/./lib//libx.so", EntryKind::File, ""}, "lib/libx.so"},
      {{"quillvox-1.2.0/lib/libx.so.1", EntryKind::Symlink, "libx.so"}, "lib/libx.so.1"},
      {{"quillvox-1.2.0/bin/qv", EntryKind::Symlink, "../lib/run"}, "bin/qv"},
      {{"quillvox-1.2.0/bin/again", EntryKind::Hardlink, "quillvox-1.2.0/bin/quillvox"}, "bin/again"},
  };
  for (const auto& [entry, inner] : ok) {
    SCOPED_TRACE(entry.path);
    auto r = safe_entry_path(entry, top);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, inner);
  }
  EXPECT_EQ(top, "quillvox-1.2.0");
}

TEST(ArchivePaths, RefusesEscapesAndSpecialFiles) {
  const std::vector<std::pair<ArchiveEntry, std::string>> bad = {
      {{"../evil", EntryKind::File, ""}, "climbs out of the archive"},
      {{"q/../../evil", EntryKind::File, ""}, "climbs out of the archive"},
      {{"/etc/passwd", EntryKind::File, ""}, "is an absolute path"},
      {{"q/bin/sh", EntryKind::Symlink, "/bin/sh"}, "links to an absolute path"},
      {{"q/bin/up", EntryKind::Symlink, "../../outside"}, "links outside the install folder"},
      {{"q/up", EntryKind::Symlink, ".."}, "links outside the install folder"},
      {{"q/h", EntryKind::Hardlink, "/etc/shadow"}, "is a hard link outside the install folder"},
      {{"q/h", EntryKind::Hardlink, "other/x"}, "is a hard link outside the install folder"},
      {{"q/fifo", EntryKind::Other, ""}, "is a special file"},
      {{"other/file", EntryKind::File, ""}, "lies outside the archive's single top-level folder"},
      {{"q", EntryKind::File, ""}, "must be a folder"},
      {{"", EntryKind::File, ""}, "has no name"},
  };
  for (const auto& [entry, why] : bad) {
    SCOPED_TRACE(entry.path);
    std::string top = "q";
    auto r = safe_entry_path(entry, top);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the update archive is unsafe: `" + entry.path + "` " + why);
  }
}

}  // namespace
}  // namespace qv::updater
