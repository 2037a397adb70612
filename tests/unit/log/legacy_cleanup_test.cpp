#include "core/log/legacy_cleanup.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qv::log {
namespace {

namespace fs = std::filesystem;

TEST(LegacyLogName, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"murmelin.log", true},
      {"murmelin-2024-01-01.log", true},
      {"murmelin.log.gz", true},
      {"murmelin_rCURRENT.log", true},
      {"Murmelin.log", false},
      {"murmelin.txt", false},
      {"murmelin.log.1", false},
      {"quillvox_r00003.log", false},
      {"old-murmelin.log", false},
      {"murmelin\xFF.log", false},      // not UTF-8
      {"murmelin\xC0\xAE.log", false},  // overlong form
      {"murmelin-\xC3\xA9t\xC3\xA9.log", true},
  };
  for (const auto& [name, legacy] : cases) EXPECT_EQ(is_legacy_log_name(name), legacy) << name;
}

TEST(LegacyCleanup, ThreeFilesOfOneMebibyte) {
  test::TempDir dir;
  const std::string mib(1024 * 1024, 'a');
  test::write_file(dir / "murmelin.log", mib);
  test::write_file(dir / "murmelin-1.log", mib);
  test::write_file(dir / "murmelin-2.log.gz", mib);
  auto r = remove_legacy_logs(dir.path());
  EXPECT_EQ(r.files, 3u);
  EXPECT_EQ(r.bytes, 3145728u);
  EXPECT_EQ(legacy_cleanup_message(r), "[logger] cleaned up 3 legacy log file(s) (3145728 bytes / 3.0 MB)");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LegacyCleanup, KeepsEverythingElseAndRemovesLinksNotTargets) {
  test::TempDir dir;
  test::write_file(dir / "sub" / "murmelin.log", "nested");
  test::write_file(dir / "quillvox_r00003.log", "ours");
  test::write_file(dir / "Murmelin.log", "case");
  test::write_file(dir / "murmelin.txt", "text");
  test::write_file(dir / "murmelin\xFF.log", "bad name");
  fs::create_directory(dir / "murmelin-dir.log");
  test::write_file(dir / "target.txt", "kept");
  fs::create_symlink(dir / "target.txt", dir / "murmelin-x.log");
  auto r = remove_legacy_logs(dir.path());
  EXPECT_EQ(r.files, 1u);
  EXPECT_EQ(r.bytes, fs::path(dir / "target.txt").string().size());  // lstat: the link's own size
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "murmelin-x.log")));
  EXPECT_EQ(test::read_file(dir / "target.txt"), "kept");
  for (auto kept : {"sub/murmelin.log", "quillvox_r00003.log", "Murmelin.log", "murmelin.txt", "murmelin\xFF.log",
                    "murmelin-dir.log"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

TEST(LegacyCleanup, NothingDeletedMeansNoMessage) {
  test::TempDir dir;
  EXPECT_EQ(legacy_cleanup_message(remove_legacy_logs(dir.path())), std::nullopt);
  EXPECT_EQ(legacy_cleanup_message(remove_legacy_logs(dir / "missing")), std::nullopt);
  EXPECT_EQ(legacy_cleanup_message({1, 157286}), "[logger] cleaned up 1 legacy log file(s) (157286 bytes / 0.1 MB)");
}

}  // namespace
}  // namespace qv::log
