#include "core/log/log_filter.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "stderr_capture.hpp"

namespace qv::log {
namespace {

TEST(LogFilter, FilterTable) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"info", Level::Info, "murmelin", true},
      {"info", Level::Debug, "murmelin", false},
      {"info", Level::Error, "", true},
      {"INFO", Level::Info, "x", true},
      {"warn,murmelin_lib::audio=debug", Level::Info, "murmelin_lib::commands", false},
      {"warn,murmelin_lib::audio=debug", Level::Warn, "murmelin_lib::commands", true},
      {"warn,murmelin_lib::audio=debug", Level::Debug, "murmelin_lib::audio::capture", true},
      {"warn,murmelin_lib::audio=debug", Level::Trace, "murmelin_lib::audio", false},
      // The longest matching prefix decides, whatever the order.
      {"murmelin_lib::audio::capture=error, murmelin_lib=trace", Level::Warn, "murmelin_lib::audio::capture", false},
      {"murmelin_lib::audio::capture=error, murmelin_lib=trace", Level::Trace, "murmelin_lib::audio::vad", true},
      {"murmelin_lib=trace,murmelin_lib::audio::capture=error", Level::Warn, "murmelin_lib::audio::capture", false},
      // A bare target enables every level for it; without a default the rest is off.
      {"murmelin_lib::state", Level::Trace, "murmelin_lib::state", true},
      {"murmelin_lib::state", Level::Error, "murmelin", false},
      {"off", Level::Error, "murmelin", false},
      {"info,murmelin_lib::audio=off", Level::Error, "murmelin_lib::audio", false},
      {"info,murmelin_lib::audio=off", Level::Error, "murmelin_lib", true},
      {"", Level::Error, "murmelin", false},
      {"debug, ,", Level::Debug, "x", true},
      // Records without a target follow the default only.
      {"error,murmelin=trace", Level::Info, "", false},
  };
  for (const auto& c : cases) {
    auto spec = LogFilter::parse(c.spec);
    ASSERT_TRUE(spec.has_value()) << c.spec << ": " << spec.error();
    EXPECT_EQ(spec->enabled(c.level, c.target), c.enabled)
        << "spec '" << c.spec << "' level " << int(c.level) << " target '" << c.target << "'";
  }
}

TEST(LogFilter, UnusableTextsAreRejectedWithTheirPiece) {
  const std::pair<const char*, const char*> cases[] = {
      {"verbose=1", "`1`"},
      {"murmelin=loud", "`loud`"},
      {"a=b=c", "`a=b=c`"},
      {"=debug", "`=debug`"},
      {"murmelin lib", "`murmelin lib`"},
      {"info,/regex", "`/regex`"},
  };
  for (const auto& [text, piece] : cases) {
    auto spec = LogFilter::parse(text);
    ASSERT_FALSE(spec.has_value()) << text;
    EXPECT_NE(spec.error().find(piece), std::string::npos) << spec.error();
  }
}

TEST(LogFilter, MaxLevel) {
  EXPECT_EQ(LogFilter::parse("warn,a=debug")->max_level(), Level::Debug);
  EXPECT_EQ(LogFilter::parse("off")->max_level(), std::nullopt);
  EXPECT_EQ(LogFilter::parse("a")->max_level(), Level::Trace);
}

TEST(BuildLogFilter, FromEnvironmentElseInfoAndWarnsOnUnusableText) {
  const std::string var(build::kLogFilterEnv);
  {
    test::StderrCapture err;
    auto spec = build_log_filter(env::MapEnv{});
    EXPECT_TRUE(spec.enabled(Level::Info, "murmelin"));
    EXPECT_FALSE(spec.enabled(Level::Debug, "murmelin"));
    auto empty = build_log_filter(env::MapEnv{{var, "  "}});
    EXPECT_TRUE(empty.enabled(Level::Info, "murmelin"));
    EXPECT_EQ(err.text(), "");
  }
  {
    auto spec = build_log_filter(env::MapEnv{{var, "warn,murmelin_lib::audio=debug"}});
    EXPECT_FALSE(spec.enabled(Level::Info, "murmelin"));
    EXPECT_TRUE(spec.enabled(Level::Debug, "murmelin_lib::audio"));
  }
  {
    test::StderrCapture err;
    auto spec = build_log_filter(env::MapEnv{{var, "murmelin=loud"}});
    EXPECT_TRUE(spec.enabled(Level::Info, "murmelin"));
    EXPECT_FALSE(spec.enabled(Level::Debug, "murmelin"));
    EXPECT_EQ(err.text(), "[logger] unusable log filter in " + var + " (unknown level `loud` in `murmelin=loud`), using \"info\"\n");
  }
}

}  // namespace
}  // namespace qv::log
