#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qv::platform::gtk {
namespace {

TEST(XdgAutostart, EnableWritesAQuotedEntryDisableRemovesIt) {
  test::TempDir dir;
  XdgAutostart a(dir / "autostart" / "com.murmelin.app.desktop", "/opt/a \"b\" $c/quillvox", "Quillvox");
  EXPECT_EQ(a.is_enabled(), false);
  ASSERT_TRUE(a.enable());
  EXPECT_EQ(a.is_enabled(), true);
  auto text = test::read_file(dir / "autostart" / "com.murmelin.app.desktop");
  EXPECT_NE(text.find("Exec=\"/opt/a \\\"b\\\" \\$c/quillvox\"\n"), std::string::npos) << text;
  // A user who hid the entry in the desktop's settings has it off.
  test::write_file(dir / "autostart" / "com.murmelin.app.desktop", text + "Hidden=true\n");
  EXPECT_EQ(a.is_enabled(), false);
  ASSERT_TRUE(a.disable());
  EXPECT_EQ(a.is_enabled(), false);
  EXPECT_TRUE(a.disable());
}

}  // namespace
}  // namespace qv::platform::gtk
