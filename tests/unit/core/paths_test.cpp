#include "core/env/paths.hpp"

#include <gtest/gtest.h>

namespace qv::env {
namespace {

TEST(Paths, XdgFoldersAndFallbacks) {
  struct Case {
    MapEnv env;
    std::string log_dir;
    std::optional<std::string> app_support;
  };
  const Case cases[] = {
      {MapEnv({{"HOME", "/h"}}), "/h/.local/state/Quillvox", "/h/.config"},
      {MapEnv({{"HOME", "/h"}, {"XDG_STATE_HOME", "/s"}, {"XDG_CONFIG_HOME", "/c"}}), "/s/Quillvox", "/c"},
      // Relative XDG values are ignored, as the base-directory rules require.
      {MapEnv({{"HOME", "/h"}, {"XDG_STATE_HOME", "rel"}}), "/h/.local/state/Quillvox", "/h/.config"},
      // No home: the log folder falls back below the application-support folder.
      {MapEnv({{"XDG_CONFIG_HOME", "/c"}}), "/c/Quillvox/logs", "/c"},
  };
  for (const auto& c : cases) {
    auto p = Paths::from_env(c.env);
    EXPECT_EQ(p.log_dir().string(), c.log_dir);
    ASSERT_EQ(p.app_support_dir().has_value(), c.app_support.has_value());
    if (c.app_support) {
      EXPECT_EQ(p.app_support_dir()->string(), *c.app_support);
    }
  }
}

TEST(Paths, WithoutAnyFolderTheWorkingFolderHoldsTheLogs) {
  auto p = Paths::from_env(MapEnv{});
  EXPECT_FALSE(p.home_log_dir().has_value());
  ASSERT_TRUE(p.cwd.has_value());
  EXPECT_EQ(p.log_dir(), *p.cwd / "logs");
  p.cwd.reset();
  EXPECT_EQ(p.log_dir(), std::filesystem::path("./logs"));
}

}  // namespace
}  // namespace qv::env
