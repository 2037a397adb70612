// The built program itself (src/main): its log file, single instance, the
// sign-in deep link and its window's title.
#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "session.hpp"

namespace qv::gui {
namespace {

const fs::path kProgram = fs::path(QV_BINARY_DIR) / "quillvox";

TEST(RealProgram, LogsItsStartAndForwardsASecondLaunch) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  Session s(kProgram);
  auto log = [&] { return s.program_log(); };
  pid_t first = s.launch();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for([&] { return log().find("Quillvox initialized successfully") != std::string::npos; }, 60s))
      << log() << s.log(0);
  EXPECT_NE(log().find("Starting Quillvox..."), std::string::npos);

  pid_t link = s.launch({"quillvox://auth/callback?token=abc.def.ghi-0123456789"});
  EXPECT_EQ(s.wait_exit(link, 30s), 0);
  EXPECT_TRUE(wait_for([&] { return log().find("Auth callback: token received (len=22)") != std::string::npos; }, 20s))
      << log();
  ASSERT_TRUE(wait_for([&] { return visible_windows(first).size() == 1; }, 10s));
  // The title a window manager shows in its title bar and window list.
  EXPECT_EQ(run_capture("xprop -id " + std::to_string(visible_windows(first)[0]) + " _NET_WM_NAME"),
            "_NET_WM_NAME(UTF8_STRING) = \"Quillvox\"\n");
  EXPECT_TRUE(s.alive(first));
  EXPECT_EQ(log().find("abc.def.ghi-0123456789"), std::string::npos);
  // Only the first process initialised.
  EXPECT_EQ(log().find("Quillvox initialized successfully"), log().rfind("Quillvox initialized successfully"));
}

TEST(RealProgram, ShowsItsTrayIconWithoutARuntimeFolder) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  Session s(kProgram);
  s.unset_env("XDG_RUNTIME_DIR");
  s.unset_env("XDG_CACHE_HOME");
  // What an earlier run's web view left: its cache folder, open to reading.
  fs::create_directories(s.home() / ".cache" / "quillvox");
  fs::permissions(s.home() / ".cache" / "quillvox", fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
  auto log = [&] { return s.program_log(); };
  const pid_t pid = s.launch();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for([&] { return log().find("Quillvox initialized successfully") != std::string::npos; }, 60s))
      << log() << s.log(0);
  EXPECT_EQ(log().find("Tray icon not shown"), std::string::npos) << log();
  // The indicator shows the icon from a file in a folder of this user's only.
  const fs::path icon_dir = s.home() / ".cache" / "quillvox-runtime";
  EXPECT_TRUE(fs::exists(icon_dir / "tray.png"));
  EXPECT_EQ(fs::status(icon_dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace qv::gui
