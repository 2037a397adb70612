// The evdev touch source's answers when it finds no touchpad: a folder with
// no event devices, one whose event files are not input devices, and one
// whose event files this user cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/evdev_touch_source.hpp"
#include "support/temp_dir.hpp"

namespace qv {
namespace {

struct NoFrames final : platform::TouchListener {
  void on_frame(std::span<const platform::TouchContact>) override {}
  void on_lost(std::string_view) override {}
};

TEST(EvdevTouchSource, FoldersWithoutATouchpadAnswerNoTouchpad) {
  test::TempDir empty;
  test::TempDir not_devices;
  std::ofstream(not_devices / "event0") << "not a device";
  for (const auto* dir : {&empty, &not_devices}) {
    platform::linux_backend::EvdevTouchSource source(dir->path());
    NoFrames listener;
    auto r = source.start_frames(listener);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, platform::TouchError::NoTouchpad);
    EXPECT_EQ(source.reregister(), 0);
    auto probed = source.probe();
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().kind, platform::TouchError::NoTouchpad);
  }
}

// Root reads every file: the check runs as an ordinary user in a child.
TEST(EvdevTouchSource, UnreadableEventFilesAnswerNoAccessToStartAndProbe) {
  test::TempDir dir;
  std::ofstream(dir / "event3") << "a device this user may not read";
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "event3").c_str(), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
    platform::linux_backend::EvdevTouchSource source(dir.path());
    NoFrames listener;
    auto started = source.start_frames(listener);
    auto probed = source.probe();
    const bool no_access = !started && started.error().kind == platform::TouchError::NoAccess && !probed &&
                           probed.error().kind == platform::TouchError::NoAccess;
    ::_exit(no_access ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become an ordinary user; 1: not NoAccess";
}

}  // namespace
}  // namespace qv
