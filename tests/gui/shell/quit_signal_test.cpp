// Quitting on a signal (a logout, `kill`, a service manager): the built
// program, killed with SIGTERM within the second after it pasted, ends as the
// tray's Quit ends it: the user's clipboard text is back, the exit status is
// 0, the quit is logged and the crash reporter's open file is gone. And the
// signals taken while the loop runs: after the first, they end the process.
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <memory>

#include "build_paths.hpp"
#include "config/settings_encode.hpp"
#include "platform/linux/quit_signals.hpp"
#include "session.hpp"
#include "support/fake_text_process_peer.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/text_fixture.hpp"

namespace qv::gui {
namespace {

const fs::path kQuillvox = fs::path(QV_BINARY_DIR) / "quillvox";
constexpr const char* kKeptByUser = "kept by the user";

std::string clipboard_text() { return run_capture("xclip -selection clipboard -o 2>/dev/null"); }

void set_clipboard_text(const std::string& text) {
  if (FILE* p = popen("xclip -selection clipboard -i >/dev/null 2>&1", "w")) {
    fputs(text.c_str(), p);
    pclose(p);
  }
}

bool has_partial_report(const fs::path& crash_dir) {
  if (!fs::exists(crash_dir)) return false;
  for (const auto& e : fs::directory_iterator(crash_dir))
    if (e.path().extension() == ".partial") return true;
  return false;
}

bool default_action(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

TEST(QuitSignals, TheFirstSignalQuitsFromTheLoopAndLeavesTheNextToEndTheProcess) {
  test::LogCapture logs;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int quits = 0;
  {
    platform::gtk::QuitSignals signals([&] {
      ++quits;
      g_main_loop_quit(loop);
    });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(default_action(sig)) << sig;
    g_timeout_add_seconds(10, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
                          loop);
    raise(SIGHUP);
    g_main_loop_run(loop);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(logs.contains("Quitting on SIGHUP"));
    // Still alive: a second signal now has its default action (ends the process).
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(default_action(sig)) << sig;
  }
  g_main_loop_unref(loop);
}

TEST(QuitSignals, SigtermRightAfterAPasteRestoresTheClipboardAndExitsCleanly) {
  ASSERT_TRUE(fs::exists(kQuillvox)) << kQuillvox;
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";
  ASSERT_TRUE(fixture.command("set entry Some rough words here"));
  test::FakeTextProcessPeer peer;
  peer.script(test::kV1, {200, "application/json", R"({"success":true,"result":"polished words"})"});

  auto session = [&] {
    test::ScopedEnv api("QUILLVOX_API_BASE", peer.base());
    return std::make_unique<Session>(kQuillvox);
  }();
  Session& s = *session;
  config::Settings settings;
  settings.polish_hotkey = "Ctrl+Alt+P";
  fs::create_directories(s.home() / "config" / "Quillvox");
  test::write_file(s.home() / "config" / "Quillvox" / "settings.json", config::settings_to_file_text(settings).value());
  const fs::path crash_dir = s.program_log_dir() / "crashes";
  auto log = [&] { return s.program_log(); };
  auto logged = [&](const char* line) { return log().find(line) != std::string::npos; };

  const pid_t pid = s.launch();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for([&] { return logged("Quillvox initialized successfully"); }, 60s)) << log() << s.log(0);
  EXPECT_TRUE(has_partial_report(crash_dir)) << "the crash reporter keeps no open file";
  // The page has restored the sign-in and asked for its window; the fixture then takes the focus.
  ASSERT_TRUE(wait_for([&] { return logged("Auth state updated: is_signed_in=true"); }, 30s)) << log();
  ASSERT_TRUE(wait_for([&] { return logged("Main window shown"); }, 20s)) << log();
  ASSERT_TRUE(wait_for([&] { return visible_windows(pid).size() == 1; }, 10s));
  std::system(("xdotool windowminimize --sync " + std::to_string(visible_windows(pid)[0])).c_str());
  const auto fixture_windows = visible_windows(fixture.pid());
  ASSERT_FALSE(fixture_windows.empty());
  std::system(("xdotool windowactivate --sync " + std::to_string(fixture_windows[0])).c_str());
  ASSERT_TRUE(fixture.command("focus entry"));
  ASSERT_TRUE(fixture.command("select entry 5 16"));
  set_clipboard_text(kKeptByUser);
  // xclip's background copy takes the selection after the foreground one has exited.
  ASSERT_TRUE(wait_for([] { return clipboard_text() == kKeptByUser; }, 10s)) << clipboard_text();

  std::system("xdotool key ctrl+alt+p");
  ASSERT_TRUE(fixture.wait_for_entry("Some polished words here", 20s)) << fixture.entry_text() << "\n" << log();
  // The clipboard still holds the answer; its restore is due 800 ms after the paste.
  kill(pid, SIGTERM);

  EXPECT_EQ(s.wait_exit(pid, 30s), 0) << log() << s.log(0);
  EXPECT_EQ(clipboard_text(), kKeptByUser);
  EXPECT_TRUE(logged("Quitting on SIGTERM")) << log();
  EXPECT_FALSE(has_partial_report(crash_dir));
}

}  // namespace
}  // namespace qv::gui
