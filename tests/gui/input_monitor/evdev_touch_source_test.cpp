// The evdev touch source's answers when it finds no touchpad: a folder with
// no event devices, and one whose event files are not input devices.
#include <gtest/gtest.h>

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
  }
}

}  // namespace
}  // namespace qv
