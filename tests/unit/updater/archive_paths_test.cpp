#include <gtest/gtest.h>

#include "updater/archive_paths.hpp"

namespace qv::updater {
namespace {

TEST(ArchivePaths, KeepsEntriesBelowTheSingleTopFolder) {
  ArchiveChecker checker;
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
    auto r = checker.check(entry);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, inner);
  }
  EXPECT_EQ(checker.top_folder(), "quillvox-1.2.0");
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
    ArchiveChecker checker;
    ASSERT_TRUE(checker.check({"q/", EntryKind::Directory, ""}));
    auto r = checker.check(entry);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the update archive is unsafe: `" + entry.path + "` " + why);
  }
}

// Whole archives, checked entry by entry in order: the kernel resolves a
// ".." after a link from the link's target, and a hard link to a symlink is
// that symlink again in another folder. The last entry of each is refused.
TEST(ArchivePaths, LinksResolveThroughTheLinksBeforeThem) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"climbs from a link to the folder above",
       {{"q/a/t", EntryKind::Symlink, ".."}, {"q/a/u", EntryKind::Symlink, "t/../outside"}},
       "links outside the install folder"},
      {"deeper folders climb further",
       {{"q/a/b/t", EntryKind::Symlink, "../.."}, {"q/a/b/u", EntryKind::Symlink, "t/../../../outside"}},
       "links outside the install folder"},
      {"the link that makes an earlier one climb comes second",
       {{"q/a/u", EntryKind::Symlink, "t/../outside"}, {"q/a/t", EntryKind::Symlink, ".."}},
       "would make `q/a/u` link outside the install folder"},
      {"through a chain of links",
       {{"q/a/b/up", EntryKind::Symlink, "../.."}, {"q/x/y/s", EntryKind::Symlink, "../../a/b/up"},
        {"q/z", EntryKind::Symlink, "x/y/s/.."}},
       "links outside the install folder"},
      {"links in a loop",
       {{"q/a", EntryKind::Symlink, "b"}, {"q/b", EntryKind::Symlink, "a/x"}},
       "links in a loop"},
      {"a hard link to a symlink",
       {{"q/d1/d2/s", EntryKind::Symlink, "../../outside"}, {"q/h", EntryKind::Hardlink, "q/d1/d2/s"}},
       "is a hard link to a link"},
      {"a hard link through a symlink",
       {{"q/d", EntryKind::Directory, ""}, {"q/l", EntryKind::Symlink, "d"}, {"q/h", EntryKind::Hardlink, "q/l/f"}},
       "is a hard link through a link"},
      {"an entry below a link",
       {{"q/l", EntryKind::Symlink, "d"}, {"q/l/f", EntryKind::File, ""}},
       "lies below a link"},
      {"an entry in a link's place",
       {{"q/t", EntryKind::Symlink, "a/b/c"}, {"q/t", EntryKind::Directory, ""}},
       "replaces a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveChecker checker;
    bool earlier_accepted = true;
    for (std::size_t i = 0; i + 1 < c.entries.size(); ++i) {
      auto r = checker.check(c.entries[i]);
      EXPECT_TRUE(r) << c.entries[i].path << ": " << r.error();
      earlier_accepted = earlier_accepted && r;
    }
    if (!earlier_accepted) continue;
    auto r = checker.check(c.entries.back());
    EXPECT_EQ(r ? "accepted" : r.error(), "the update archive is unsafe: `" + c.entries.back().path + "` " + c.why);
  }
}

// Links a release tree has: versioned library names linked in any order,
// relative links across folders, and links that pass through other links
// without leaving the tree.
TEST(ArchivePaths, KeepsLinksThatStayInside) {
  const std::vector<ArchiveEntry> entries = {
      {"q/", EntryKind::Directory, ""},
      {"q/lib/libx.so.1.2", EntryKind::File, ""},
      {"q/lib/libx.so", EntryKind::Symlink, "libx.so.1"},
      {"q/lib/libx.so.1", EntryKind::Symlink, "libx.so.1.2"},
      {"q/bin/x", EntryKind::Symlink, "../lib/libx.so"},
      {"q/a/t", EntryKind::Symlink, ".."},
      {"q/a/u", EntryKind::Symlink, "t/lib/./libx.so.1"},
      {"q/a/v", EntryKind::Symlink, "t/a/t/bin/../lib"},
      {"q/bin/again", EntryKind::Hardlink, "q/lib/libx.so.1.2"},
  };
  ArchiveChecker checker;
  for (const auto& e : entries) {
    auto r = checker.check(e);
    EXPECT_TRUE(r) << e.path << ": " << r.error();
  }
}

}  // namespace
}  // namespace qv::updater
