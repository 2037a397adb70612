// The program on the real desktop shell, in a private desktop session: start,
// the page rendered and talking through the bridge, a second launch, a close
// request, deep links.
#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "session.hpp"
#include "x11_client.hpp"

namespace qv::gui {
namespace {

const fs::path kHost = fs::path(QV_BINARY_DIR) / "tests" / "gui_quillvox_host";

// Security messages of the web view other than a failed name look-up (the
// test machine has no route to the service, which is not a policy matter).
bool has_security_message(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("CONSOLE SECURITY") != std::string::npos && line.find("Error resolving") == std::string::npos) return true;
  return false;
}

TEST(Program, StartsLivesInTheTrayAndAnswersSecondLaunchesAndDeepLinks) {
  ASSERT_TRUE(fs::exists(kHost)) << kHost;
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  Session s(kHost);
  pid_t first = s.launch();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for([&] { return s.log(0).find("Quillvox initialized successfully") != std::string::npos; }, 60s))
      << s.log(0);

  // The main page ran its script: it asked through the bridge to be shown.
  ASSERT_TRUE(wait_for([&] { return s.has_command("main", "show_main_window"); }, 30s)) << s.log(0);
  // The main window starts hidden; this test's command handler does not show it.
  EXPECT_TRUE(visible_windows(first).empty());

  // A second launch brings the main window forward and exits at once.
  pid_t second = s.launch();
  EXPECT_EQ(s.wait_exit(second, 30s), 0);
  EXPECT_TRUE(wait_for([&] { return visible_windows(first).size() == 1; }, 10s));
  EXPECT_NE(s.log(0).find("Second-instance launch attempt — bringing main window forward"), std::string::npos);
  EXPECT_EQ(s.log(0).find("Quillvox initialized successfully"), s.log(0).rfind("Quillvox initialized successfully"));

  // Closing hides it; the program keeps running.
  auto windows = visible_windows(first);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(request_close(windows[0]));
  EXPECT_TRUE(wait_for([&] { return visible_windows(first).empty(); }, 10s));
  EXPECT_TRUE(wait_for(
      [&] { return s.log(0).find("Window close requested — hidden to tray instead of quitting") != std::string::npos; },
      5s));
  EXPECT_TRUE(s.alive(first));

  // A sign-in deep link reaches the first instance's page; only its length is logged.
  pid_t link = s.launch({"quillvox://auth/callback?token=abc.def.ghi-0123456789"});
  EXPECT_EQ(s.wait_exit(link, 30s), 0);
  EXPECT_TRUE(wait_for(
      [&] {
        return s.has_command("main", "update_auth_state", {{"isSignedIn", true}, {"authToken", "abc.def.ghi-0123456789"}});
      },
      20s))
      << s.log(0);
  EXPECT_NE(s.log(0).find("Auth callback: token received (len=22)"), std::string::npos);
  EXPECT_TRUE(wait_for([&] { return visible_windows(first).size() == 1; }, 10s));

  // Malformed links are logged and change nothing.
  pid_t bad = s.launch({"quillvox://auth/callback?code=1", "quillvox://%%%"});
  EXPECT_EQ(s.wait_exit(bad, 30s), 0);
  EXPECT_TRUE(wait_for(
      [&] { return s.log(0).find("Auth callback: no token found in query (len=6)") != std::string::npos; }, 10s));
  EXPECT_TRUE(s.alive(first));

  const std::string log = s.log(0);
  EXPECT_EQ(log.find("abc.def.ghi-0123456789"), std::string::npos) << "token leaked into the log";
  // The pages loaded under their policy without a violation.
  EXPECT_EQ(log.find("Content-Security-Policy violation"), std::string::npos) << log;
  EXPECT_FALSE(has_security_message(log)) << log;
  EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
}

TEST(Program, DeepLinkThatStartsTheProgramReachesThePageOnceLoaded) {
  Session s(kHost);
  pid_t first = s.launch({"quillvox://auth/callback?token=first.start.token-0123"});
  ASSERT_GT(first, 0);
  // The event is raised before the page exists; it is kept until the page listens.
  EXPECT_TRUE(wait_for(
      [&] {
        return s.has_command("main", "update_auth_state", {{"isSignedIn", true}, {"authToken", "first.start.token-0123"}});
      },
      60s))
      << s.log(0);
  EXPECT_NE(s.log(0).find("Auth callback: token received (len=22)"), std::string::npos);
  EXPECT_TRUE(s.alive(first));
}

// The program's processes whose command name starts with `prefix`.
int children_named(pid_t parent, const std::string& prefix) {
  int n = 0;
  std::istringstream in(run_capture("pgrep -P " + std::to_string(parent)));
  for (pid_t child; in >> child;) {
    std::string comm = run_capture("cat /proc/" + std::to_string(child) + "/comm");
    if (comm.starts_with(prefix)) ++n;
  }
  return n;
}

TEST(Program, BothPagesRunInOneWebProcessWithoutPolicyViolations) {
  Session s(kHost);
  pid_t pid = s.launch();
  ASSERT_GT(pid, 0);
  // Each page's script ran and reached the program through the bridge.
  ASSERT_TRUE(wait_for([&] { return s.has_command("main", "show_main_window"); }, 60s)) << s.log(0);
  ASSERT_TRUE(wait_for(
      [&] {
        return s.has_command("overlay", "log_frontend", {{"message", "[OverlayView] Component mounted, hydration OK"}});
      },
      30s))
      << s.log(0);
  // The overlay read its display mode and the program's state as it started.
  EXPECT_TRUE(wait_for([&] { return s.has_command("overlay", "get_app_state"); }, 10s));
  EXPECT_TRUE(s.has_command("overlay", "get_settings"));
  // The overlay view is related to the main one: one web process for both.
  EXPECT_EQ(children_named(pid, "WebKitWebProces"), 1);
  const std::string log = s.log(0);
  EXPECT_EQ(log.find("Content-Security-Policy violation"), std::string::npos) << log;
  EXPECT_FALSE(has_security_message(log)) << log;
  EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
}

}  // namespace
}  // namespace qv::gui
