#include "config/env_config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace qv::config {
namespace {

using env::MapEnv;

constexpr const char* kDefaultBase = "https://api.default.example";
constexpr const char* kDefaultWs = "wss://api.default.example/ws/audio";

TEST(Dotenv, LinesAreReadAsDevelopersWriteThem) {
  EnvPairs pairs;
  parse_dotenv_text(test::read_file(std::string(QV_TEST_FIXTURES) + "/dotenv/.env"), pairs);
  const EnvPairs want{
      {"QUILLVOX_API_BASE", "https://from-dotenv.example/api"},
      {"QUILLVOX_WS_URL", "wss://ws.example/stream?x=1"},
      {"QUOTED", "value with # inside"},
      {"SINGLE", "  spaced  "},
      {"COMMENTED", "plain value"},
      {"UNBALANCED", "\"abc"},
      {"HASH_NO_BLANK", "a#b"},
      {"EMPTY", ""},
      {"SHARED", "from-env"},
  };
  EXPECT_EQ(pairs, want);
}

TEST(Dotenv, EdgeLines) {
  struct Case {
    std::string text;
    EnvPairs want;
  };
  const Case cases[] = {
      {"A=1\r\nB = 2 \r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\nA=2", {{"A", "2"}}},
      {"\"\"=x\n  =y", {{"\"\"", "x"}}},
      {"K=\"\"", {{"K", ""}}},
      {"K=\"", {{"K", "\""}}},
      {"K=a=b", {{"K", "a=b"}}},
      {"export  K=v", {{"K", "v"}}},
      {"exportK=v", {{"exportK", "v"}}},
      {"K='x' # c", {{"K", "'x'"}}},
      {"K=v #", {{"K", "v"}}},
  };
  for (const auto& c : cases) {
    EnvPairs pairs;
    parse_dotenv_text(c.text, pairs);
    EXPECT_EQ(pairs, c.want) << c.text;
  }
}

TEST(Dotenv, CandidatesInOrderWithoutRepeats) {
  const std::vector<fs::path> folders{"/w/app", "/w", "/w/app", "/opt/q/bin", "/opt/q"};
  const std::vector<fs::path> want{"/w/app/.env",     "/w/app/.env.local",     "/w/.env",
                                   "/w/.env.local",   "/opt/q/bin/.env",       "/opt/q/bin/.env.local",
                                   "/opt/q/.env",     "/opt/q/.env.local"};
  EXPECT_EQ(dotenv_candidate_files(folders), want);
  const auto defaults = default_dotenv_folders();
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(defaults[0], fs::current_path());
}

TEST(Dotenv, LaterFilesWinAndBadFilesAreSkipped) {
  test::TempDir dir;
  test::write_file(dir / "cwd/.env", "A=cwd\nB=cwd\nC=cwd");
  test::write_file(dir / "cwd/.env.local", "B=cwd-local");
  test::write_file(dir / "exe/.env", "C=exe\n");
  test::write_file(dir / "exe/.env.local", "C=\xff\xfe");  // not UTF-8: skipped whole
  fs::create_directories(dir / "broken/.env");            // unreadable: skipped
  auto pairs = load_dotenv_pairs(std::vector<fs::path>{dir / "cwd", dir / "broken", dir / "exe", dir / "missing"});
  EXPECT_EQ(pairs, (EnvPairs{{"A", "cwd"}, {"B", "cwd-local"}, {"C", "exe"}}));
}

TEST(Dotenv, LoadsOnceAndOnlyWhenTheEnvironmentMisses) {
  std::atomic<int> loads{0};
  DotenvStore store([&] {
    ++loads;
    return std::vector<fs::path>{fs::path(QV_TEST_FIXTURES) / "dotenv"};
  });
  MapEnv env{{"SHARED", "process"}};
  EnvConfig config(env, store, kDefaultBase, kDefaultWs);
  EXPECT_EQ(config.lookup_env("SHARED"), "process");
  EXPECT_EQ(loads.load(), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_EQ(config.lookup_env("QUOTED"), "value with # inside"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  env.unset("SHARED");
  EXPECT_EQ(config.lookup_env("SHARED"), "from-env-local");
  EXPECT_EQ(config.lookup_env("EMPTY"), std::nullopt);
  EXPECT_EQ(loads.load(), 1);
}

TEST(EnvConfig, LookupOrder) {
  DotenvStore files(std::vector<fs::path>{fs::path(QV_TEST_FIXTURES) / "dotenv"});
  struct Case {
    MapEnv env;
    std::string key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {MapEnv{{"K", "  v  "}}, "K", "v"},
      {MapEnv{{"SHARED", " \t "}}, "SHARED", "from-env-local"},  // blank counts as unset
      {MapEnv{{"SHARED", "\xc3\x28"}}, "SHARED", "from-env-local"},  // so does invalid UTF-8
      {MapEnv{{"K", ""}}, "K", std::nullopt},
      {MapEnv{}, "SINGLE", "spaced"},  // file values are trimmed too
  };
  for (const auto& c : cases) {
    EnvConfig config(c.env, files, kDefaultBase, kDefaultWs);
    EXPECT_EQ(config.lookup_env(c.key), c.want) << c.key;
  }
  MapEnv both{{"QUILLVOX_X", "new"}, {"MURMELIN_X", "old"}, {"MURMELIN_Y", "old"}};
  EnvConfig config(both, files, kDefaultBase, kDefaultWs);
  EXPECT_EQ(config.env_with_prefix("X"), "new");
  EXPECT_EQ(config.env_with_prefix("Y"), "old");
  EXPECT_EQ(config.env_with_prefix("Z"), std::nullopt);
}

TEST(EnvConfig, ServiceAddresses) {
  DotenvStore no_files(std::vector<fs::path>{});
  struct Case {
    MapEnv env;
    std::string api_base;
    std::string websocket;
  };
  const Case cases[] = {
      {MapEnv{}, kDefaultBase, kDefaultWs},
      {MapEnv{{"QUILLVOX_API_BASE", "HTTPS://API.X.COM:443/v1/?q=1#f"}}, "https://api.x.com",
       "wss://api.x.com/ws/audio"},
      {MapEnv{{"MURMELIN_API_BASE", "http://localhost:8080/"}}, "http://localhost:8080",
       "ws://localhost:8080/ws/audio"},
      {MapEnv{{"QUILLVOX_API_BASE", "https://new.example"}, {"MURMELIN_API_BASE", "https://old.example"}},
       "https://new.example", "wss://new.example/ws/audio"},
      {MapEnv{{"QUILLVOX_API_BASE", "ftp://files.example"}}, kDefaultBase, kDefaultWs},
      {MapEnv{{"QUILLVOX_API_BASE", "ftp://files.example"}, {"NEXT_PUBLIC_API_BASE", "https://pub.example"}},
       "https://pub.example", "wss://pub.example/ws/audio"},
      {MapEnv{{"QUILLVOX_WS_URL", "wss://rt.example"}}, "https://rt.example", "wss://rt.example/ws/audio"},
      {MapEnv{{"QUILLVOX_WS_URL", "ws://rt.example:9000/"}}, "http://rt.example:9000", "ws://rt.example:9000/ws/audio"},
      {MapEnv{{"QUILLVOX_WS_URL", "wss://rt.example/custom/path?token=1#frag"}}, "https://rt.example",
       "wss://rt.example/custom/path?token=1"},
      // An explicit WS_URL wins over a REST base for the streaming address only.
      {MapEnv{{"QUILLVOX_WS_URL", "wss://rt.example/s"}, {"QUILLVOX_API_BASE", "https://rest.example"}},
       "https://rest.example", "wss://rt.example/s"},
      {MapEnv{{"QUILLVOX_WS_URL", "https://wrong.example"}}, kDefaultBase, kDefaultWs},
      {MapEnv{{"QUILLVOX_API_BASE", "https://user:secret@api.example"}}, "https://api.example",
       "wss://api.example/ws/audio"},
  };
  for (const auto& c : cases) {
    EnvConfig config(c.env, no_files, kDefaultBase, kDefaultWs);
    EXPECT_EQ(config.api_base_url(), c.api_base);
    EXPECT_EQ(config.websocket_url(), c.websocket);
  }
}

TEST(EnvConfig, BlankProcessValueFallsToTheFile) {
  test::TempDir dir;
  test::write_file(dir / ".env", "QUILLVOX_API_BASE=https://file.example/path\n");
  DotenvStore files(std::vector<fs::path>{dir.path()});
  MapEnv env{{"QUILLVOX_API_BASE", "   "}};
  EnvConfig config(env, files, kDefaultBase, kDefaultWs);
  EXPECT_EQ(config.api_base_url(), "https://file.example");
  // Each call re-reads the process environment.
  env.set("QUILLVOX_API_BASE", "https://proc.example");
  EXPECT_EQ(config.api_base_url(), "https://proc.example");
}

TEST(EnvConfig, BuiltInAddressesAreTheBuildSettings) {
  DotenvStore no_files(std::vector<fs::path>{});
  MapEnv env;
  EnvConfig config(env, no_files);
  EXPECT_TRUE(config.api_base_url().starts_with("https://"));
  EXPECT_TRUE(config.websocket_url().starts_with("wss://"));
  EXPECT_TRUE(config.websocket_url().ends_with("/ws/audio"));
}

}  // namespace
}  // namespace qv::config
