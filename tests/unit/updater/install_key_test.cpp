// Which update key the program takes: the built-in one, else the install
// folder's key file when nobody but the user can have written it.
#include "updater/install_key.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

TEST(InstallKey, RefusedUnlessOnlyTheUserCouldHaveWrittenIt) {
  const uid_t me = 1000;
  const PathFacts dir{.exists = true, .directory = true, .owner = me, .mode = 0755};
  const PathFacts file{.exists = true, .regular = true, .owner = me, .mode = 0644, .size = 120};
  auto with = [](PathFacts f, auto change) {
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    PathFacts file, share, install;
    const char* refusal;  // nullptr: trusted
  };
  const Case cases[] = {
      {"the user's own, read-only to others", file, dir, dir, nullptr},
      {"private folders", file, with(dir, [](auto& f) { f.mode = 0700; }), with(dir, [](auto& f) { f.mode = 0700; }),
       nullptr},
      {"no key file", PathFacts{}, dir, dir, "the key file is missing"},
      {"no install folder", file, dir, PathFacts{}, "the install folder is missing"},
      {"key file is a link", with(file, [](auto& f) { f.link = true, f.regular = false; }), dir, dir,
       "the key file is a symbolic link"},
      {"key folder is a link", file, with(dir, [](auto& f) { f.link = true, f.directory = false; }), dir,
       "the key's folder is a symbolic link"},
      {"key file is a folder", with(file, [](auto& f) { f.regular = false, f.directory = true; }), dir, dir,
       "the key file is not a file"},
      {"key file of another user", with(file, [](auto& f) { f.owner = 0; }), dir, dir,
       "the key file belongs to another user"},
      {"install folder of another user", file, dir, with(dir, [](auto& f) { f.owner = 0; }),
       "the install folder belongs to another user"},
      {"group may write the key", with(file, [](auto& f) { f.mode = 0664; }), dir, dir,
       "the key file is writable by other users"},
      {"anyone may write the key's folder", file, with(dir, [](auto& f) { f.mode = 0777; }), dir,
       "the key's folder is writable by other users"},
      {"group may write the install folder", file, dir, with(dir, [](auto& f) { f.mode = 0775; }),
       "the install folder is writable by other users"},
      {"oversized", with(file, [](auto& f) { f.size = kMaxKeyFileBytes + 1; }), dir, dir, "the key file is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = key_file_refusal(c.file, c.share, c.install, me);
    if (!c.refusal) {
      EXPECT_FALSE(r) << *r;
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.refusal);
    }
  }
}

TEST(InstallKey, BuiltInWinsElseTheTrustedKeyFileIsRead) {
  test::TempDir home;
  const fs::path install = home / "lib/quillvox";
  fs::create_directories(install / "share");
  fs::permissions(install, fs::perms(0755));
  fs::permissions(install / "share", fs::perms(0755));
  const std::string key = "untrusted comment: minisign public key 0102030405060708\nRWQBAgMEBQYHCA==\n";
  EXPECT_FALSE(update_key("", install)) << "no key file yet";

  test::write_file(install / kInstallKeyFile, key);
  fs::permissions(install / kInstallKeyFile, fs::perms(0644));
  EXPECT_EQ(update_key("", install).value_or("refused"), key);
  EXPECT_EQ(update_key("built-in", install).value_or("refused"), "built-in");

  fs::permissions(install / "share", fs::perms(0775));
  auto refused = update_key("", install);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("writable by other users"), std::string::npos) << refused.error();
  fs::permissions(install / "share", fs::perms(0755));

  // A link to a key elsewhere is not taken, whoever owns the target.
  fs::rename(install / kInstallKeyFile, home / "elsewhere.pub");
  fs::create_symlink(home / "elsewhere.pub", install / kInstallKeyFile);
  EXPECT_FALSE(update_key("", install));
}

}  // namespace
}  // namespace qv::updater
