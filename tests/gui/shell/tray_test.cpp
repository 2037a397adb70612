// The tray icon's file: written only into a folder of this user's (made
// private when others may enter it), never through a link.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "platform/linux/tray_indicator.hpp"
#include "support/temp_dir.hpp"

namespace qv::platform::gtk {
namespace {

namespace fs = std::filesystem;

TraySpec spec() {
  TraySpec s;
  std::ifstream in(fs::path(QV_SOURCE_DIR) / "packaging/linux/icons/tray.png", std::ios::binary);
  s.icon.png.assign(std::istreambuf_iterator<char>(in), {});
  s.tooltip = "Quillvox";
  return s;
}

struct TrayFixture : ::testing::Test {
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
  }
  test::TempDir tmp;
};

TEST_F(TrayFixture, IconFolderIsCreatedForThisUserOnly) {
  const fs::path dir = tmp / "runtime" / "quillvox";
  auto tray = TrayIndicator::create(spec(), dir, "qv-tray-test");
  ASSERT_TRUE(tray) << tray.error();
  struct stat st{};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::read_file(dir / "tray.png"), test::read_file(fs::path(QV_SOURCE_DIR) / "packaging/linux/icons/tray.png"));
}

TEST_F(TrayFixture, ALinkAtTheIconsNameIsReplacedNotFollowed) {
  const fs::path dir = tmp / "icons";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path victim = tmp / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, dir / "tray.png");
  auto tray = TrayIndicator::create(spec(), dir, "qv-tray-test");
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ(test::read_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "tray.png"));
}

TEST_F(TrayFixture, TheUsersOwnOpenFolderIsMadePrivateALinkedFolderIsRefused) {
  // What a web view's cache or an earlier version leaves: the user's, too open.
  for (auto mode : {fs::perms::all, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec}) {
    const fs::path open_dir = tmp / ("open-" + std::to_string(static_cast<int>(mode)));
    fs::create_directory(open_dir);
    fs::permissions(open_dir, mode, fs::perm_options::replace);
    auto open = TrayIndicator::create(spec(), open_dir, "qv-tray-test");
    ASSERT_TRUE(open) << open.error();
    struct stat st{};
    ASSERT_EQ(::lstat(open_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  const fs::path real = tmp / "real";
  fs::create_directory(real);
  fs::permissions(real, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(real, tmp / "linked");
  auto linked = TrayIndicator::create(spec(), tmp / "linked", "qv-tray-test");
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("is not a folder"), std::string::npos) << linked.error();
  EXPECT_FALSE(fs::exists(real / "tray.png"));
}

}  // namespace
}  // namespace qv::platform::gtk
