#include "app/page_requests.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers.hpp"

#include "app/url_scope.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::app {
namespace {

using platform::Json;

TEST(UrlScope, HttpsAndExactHostOnly) {
  const std::vector<std::string> hosts{"quillvox.example", "accounts.google.com"};
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://quillvox.example/zh/terms", true},
      {"HTTPS://QuillVox.Example/", true},
      {"https://quillvox.example", true},
      {"https://quillvox.example:443/x", true},
      {"https://quillvox.example./x", true},
      {"https://accounts.google.com/o/oauth2?x=1", true},
      {"http://quillvox.example/", false},
      {"https://quillvox.example.evil.com/", false},
      {"https://quillvox.example@evil.com/", false},
      {"https://user:pw@quillvox.example/", false},
      {"https://evil.com/quillvox.example", false},
      {"https://evil.com?https://quillvox.example", false},
      {"https://quillvox.example:8443/", false},
      {"https://www.quillvox.example/", false},
      {"https://quillvox.example\\@evil.com/", false},
      {"https://quillvox.example /", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, hosts), c.ok) << c.url;
}

TEST(UrlScope, MailOnlyToAListedAddress) {
  const std::vector<std::string> hosts{"quillvox.example"};
  const std::vector<std::string> mail{"support@quillvox.example"};
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"mailto:support@quillvox.example", true},
      {"MAILTO:Support@Quillvox.Example", true},
      {"mailto:other@quillvox.example", false},
      {"mailto:support@quillvox.example?subject=x", false},
      {"mailto:support@quillvox.example,evil@example.com", false},
      {"mailto:evil@example.com?cc=support@quillvox.example", false},
      {"mailto:", false},
      {"https://quillvox.example/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, hosts, mail), c.ok) << c.url;
  EXPECT_FALSE(url_in_scope("mailto:support@quillvox.example", hosts));
}

struct PageFixture : ::testing::Test {
  test::TempDir dir;
  platform::KvStore store{dir.path() / "com.murmelin.app"};
  platform::sim::SimShell shell;
  PageServices services;
  void SetUp() override {
    services.version = "1.0.0-beta.17";
    services.open_scope_hosts = {"quillvox.example"};
    services.store = &store;
    services.granted_windows = {"main", "overlay"};
    services.granted_operations = {"app_version", "platform_info", "emit", "open_url", "csp_violation", "store_load",
                                   "store_get",   "store_has",  "store_set", "store_delete",  "store_save",
                                   "window_is_visible", "current_monitor"};
    platform::ShellConfig cfg;
    cfg.windows = {testing_helpers::hidden_window("main"), testing_helpers::hidden_window("overlay")};
    platform::ShellHooks hooks;
    hooks.on_page_request = [this](platform::Shell& s, platform::PageRequest r, platform::PageReply reply) {
      on_page_request(s, services, std::move(r), std::move(reply));
    };
    ASSERT_TRUE(shell.start(cfg, std::move(hooks)));
  }
  std::expected<Json, std::string> call(const std::string& cmd, Json args = Json::object(), std::string win = "main") {
    auto r = shell.page_request(std::move(win), cmd, std::move(args));
    EXPECT_TRUE(r.has_value());
    return *r;
  }
};

TEST_F(PageFixture, StoreServesExactlyAuthJsonAndSavesPrivately) {
  Json auth{{"path", "auth.json"}};
  EXPECT_EQ(call("shell:store_get", {{"path", "auth.json"}, {"key", "tokens"}}).value(), nullptr);
  ASSERT_TRUE(call("shell:store_set", {{"path", "auth.json"}, {"key", "tokens"}, {"value", {{"access", "a"}}}}));
  ASSERT_TRUE(call("shell:store_save", auth));
  auto file = dir.path() / "com.murmelin.app" / "auth.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Json::parse(test::read_file(file)), (Json{{"tokens", {{"access", "a"}}}}));

  for (const char* bad : {"../auth.json", "settings.json", "/etc/passwd", "auth.json/..", ""}) {
    auto r = call("shell:store_get", {{"path", bad}, {"key", "tokens"}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "store path not allowed: only auth.json");
  }
  EXPECT_EQ(call("shell:store_delete", {{"path", "auth.json"}, {"key", "tokens"}}).value(), true);
  EXPECT_EQ(call("shell:store_has", {{"path", "auth.json"}, {"key", "tokens"}}).value(), false);
}

TEST_F(PageFixture, CorruptStoreFileIsKeptAsideNotLost) {
  test::write_file(dir.path() / "com.murmelin.app" / "auth.json", "{not json");
  EXPECT_EQ(call("shell:store_get", {{"path", "auth.json"}, {"key", "k"}}).value(), nullptr);
  ASSERT_TRUE(call("shell:store_set", {{"path", "auth.json"}, {"key", "k"}, {"value", 1}}));
  ASSERT_TRUE(call("shell:store_save", {{"path", "auth.json"}}));
  int aside = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "com.murmelin.app"))
    if (e.path().filename().string().starts_with("auth.json.invalid-")) {
      ++aside;
      EXPECT_EQ(test::read_file(e.path()), "{not json");
    }
  EXPECT_EQ(aside, 1);
}

TEST_F(PageFixture, OpenUrlWithinScopeOnly) {
  EXPECT_TRUE(call("shell:open_url", {{"url", "https://quillvox.example/en/privacy"}}));
  auto r = call("shell:open_url", {{"url", "https://quillvox.example.evil.com/"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "url not allowed by the scope");
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{"https://quillvox.example/en/privacy"});
}

TEST_F(PageFixture, WindowOperationsOfTheGrantsOnly) {
  EXPECT_EQ(call("shell:app_version").value(), "1.0.0-beta.17");
  auto platform = call("shell:platform_info").value();
  EXPECT_EQ(platform["os"], "linux");
  EXPECT_EQ(platform["arch"], "x86_64");
  EXPECT_EQ(call("shell:window_is_visible").value(), false);
  auto monitor = call("shell:current_monitor").value();
  EXPECT_EQ(monitor["size"]["width"], 1920);
  EXPECT_EQ(monitor["scaleFactor"], 1.0);
  for (const char* op : {"shell:window_show", "shell:window_hide", "shell:window_set_focus", "shell:window_set_size",
                         "shell:window_set_position", "shell:exit", "shell:restart", "shell:nope"}) {
    auto r = call(op);
    ASSERT_FALSE(r) << op;
    EXPECT_TRUE(r.error().starts_with("shell operation not allowed")) << r.error();
  }
  EXPECT_FALSE(shell.sim_window("main")->is_visible());
}

TEST_F(PageFixture, OwnWindowOperationsReachTheirServerForTheListedWindowOnly) {
  std::vector<std::string> reached;
  services.own_window_operations = {{"overlay", {"window_set_size", "window_hide"}}};
  services.own_window = [&](platform::Shell&, platform::PageRequest r, platform::PageReply reply) {
    reached.push_back(r.window + ":" + r.command);
    reply(nullptr);
  };
  EXPECT_TRUE(call("shell:window_set_size", {{"width", 1}, {"height", 1}}, "overlay"));
  EXPECT_TRUE(call("shell:window_hide", {}, "overlay"));
  for (const auto& [op, win] : std::vector<std::pair<std::string, std::string>>{
           {"shell:window_set_size", "main"}, {"shell:window_hide", "main"}, {"shell:window_show", "overlay"},
           {"shell:window_set_focus", "overlay"}}) {
    auto r = call(op, {}, win);
    ASSERT_FALSE(r) << op << " " << win;
    EXPECT_TRUE(r.error().starts_with("shell operation not allowed")) << r.error();
  }
  EXPECT_EQ(reached, (std::vector<std::string>{"overlay:shell:window_set_size", "overlay:shell:window_hide"}));
}

TEST_F(PageFixture, OnlyGrantedOperationsOfGrantedWindows) {
  EXPECT_TRUE(call("shell:app_version", {}, "overlay"));
  auto other = call("shell:app_version", {}, "settings-popup");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "shell operation not allowed: app_version");
  services.granted_operations = {"app_version"};
  auto store_op = call("shell:store_get", {{"path", "auth.json"}, {"key", "k"}});
  ASSERT_FALSE(store_op);
  EXPECT_EQ(store_op.error(), "shell operation not allowed: store_get");
}

TEST_F(PageFixture, PolicyViolationsAreLogged) {
  test::LogCapture logs;
  ASSERT_TRUE(call("shell:csp_violation",
                   {{"directive", "script-src"}, {"blocked", "inline"}, {"source", "qv://app/"}, {"line", 3}},
                   "overlay"));
  EXPECT_TRUE(logs.has(log::Level::Warn,
                       "Content-Security-Policy violation in window overlay: script-src blocked inline (qv://app/:3)"));
}

TEST_F(PageFixture, PageEmitReachesBothPagesButNotShellEvents) {
  ASSERT_TRUE(call("shell:emit", {{"event", "show_login_tip"}}, "overlay"));
  EXPECT_EQ(shell.sim_window("main")->events().back().first, "show_login_tip");
  EXPECT_EQ(shell.sim_window("overlay")->events().back().first, "show_login_tip");
  auto forged = call("shell:emit", {{"event", "deep-link://new-url"}, {"payload", {"quillvox://auth/callback?token=x"}}});
  ASSERT_FALSE(forged);
  EXPECT_FALSE(call("shell:emit", {{"payload", 1}}));
}

TEST_F(PageFixture, CommandsGoToTheDispatcher) {
  auto r = call("get_settings");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command get_settings not found");
  services.commands = [](platform::Shell&, platform::PageRequest req, platform::PageReply reply) {
    reply(Json{{"echo", req.command}, {"from", req.window}});
  };
  EXPECT_EQ(call("get_settings", {}, "overlay").value(), (Json{{"echo", "get_settings"}, {"from", "overlay"}}));
}

TEST_F(PageFixture, AWindowInvokesOnlyTheCommandsListedForIt) {
  std::vector<std::string> reached;
  services.commands = [&](platform::Shell&, platform::PageRequest r, platform::PageReply reply) {
    reached.push_back(r.window + ":" + r.command);
    reply(nullptr);
  };
  services.window_commands = {{"main", {"*"}}, {"overlay", {"get_app_state", "log_frontend"}}};
  auto refused = call("inject_text", {{"text", "rm -rf ~"}}, "overlay");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "command inject_text not allowed in window overlay");
  EXPECT_FALSE(call("restart_app", {}, "overlay"));
  EXPECT_FALSE(call("get_app_state", {}, "popup"));
  EXPECT_TRUE(call("get_app_state", {}, "overlay"));
  EXPECT_TRUE(call("inject_text", {{"text", "hi"}}, "main"));
  EXPECT_EQ(reached, (std::vector<std::string>{"overlay:get_app_state", "main:inject_text"}));
}

}  // namespace
}  // namespace qv::app
