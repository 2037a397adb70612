#include "core/crash/crash_options.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"

namespace qv::crash {
namespace {

TEST(CrashOptions, EndpointFromEnvironmentWhenSetAndNonEmpty) {
  const std::string var(build::kCrashEndpointEnv);
  EXPECT_EQ(choose_crash_endpoint(env::MapEnv{}), build::kCrashReportEndpoint);
  EXPECT_EQ(choose_crash_endpoint(env::MapEnv{{var, ""}}), build::kCrashReportEndpoint);
  EXPECT_EQ(choose_crash_endpoint(env::MapEnv{{var, "https://crash.example/api"}}), "https://crash.example/api");
}

TEST(CrashOptions, ReleaseAndDefaults) {
  EXPECT_EQ(release_name(), "quillvox-desktop@1.0.0-beta.17");
  env::Paths paths = env::Paths::from_env(env::MapEnv{{"HOME", "/home/u"}});
  auto o = default_crash_options(paths, env::MapEnv{});
  EXPECT_EQ(o.release, "quillvox-desktop@1.0.0-beta.17");
  EXPECT_EQ(o.environment, "production");
  EXPECT_EQ(o.sample_rate, 1.0);
  EXPECT_EQ(o.traces_sample_rate, 0.2);
  EXPECT_EQ(o.max_breadcrumbs, 100u);
  EXPECT_EQ(o.report_dir, paths.crash_dir());
  EXPECT_EQ(o.home, "/home/u");
}

TEST(CrashOptions, OnlyTheHostIsLogged) {
  const std::pair<std::string, std::optional<std::string>> hosts[] = {
      {"https://crash.example/api/1/store", "crash.example"},
      {"https://publickey:secret@o1.ingest.example:8443/42?key=abc", "o1.ingest.example"},
      {"http://127.0.0.1:9000", "127.0.0.1"},
      {"http://[::1]:9000/x", "[::1]"},
      {"crash.example/api", std::nullopt},
      {"https:///path", std::nullopt},
  };
  for (const auto& [url, host] : hosts) EXPECT_EQ(endpoint_host(url), host) << url;

  auto line = crash_init_message("https://publickey:secret@o1.ingest.example/42?key=abc");
  EXPECT_EQ(line, "Initializing crash reporting (endpoint: o1.ingest.example)");
  EXPECT_EQ(crash_init_message(""), "Initializing crash reporting (no endpoint configured, reports stay on disk)");
  EXPECT_EQ(crash_init_message("not a url"), "Initializing crash reporting (endpoint: <invalid URL>)");
}

}  // namespace
}  // namespace qv::crash
