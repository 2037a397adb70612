// The selected-text actions on the real desktop, assembled in this process:
// text is selected in the GTK fixture (a separate process), the polish
// shortcut is pressed through XTest and reaches the program through its X11
// grab, the copy goes through XTest and xclip, the loopback text service
// answers, and its answer is pasted over the selection; the user's clipboard
// text is back afterwards. Nothing selected: the polish tip instead.
//
// The shortcut's event is answered by the main window's own page, signed in
// from the stored sign-in, with the command process_selected_text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/fake_service.hpp"
#include "support/fake_text_process_peer.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kUserClipboard = "kept by the user";

void press_polish_shortcut() { std::system("xdotool key ctrl+alt+p"); }

struct Outcome {
  bool ready = false, registered = false, page_signed_in = false, focused = false, answered = false, restored = false;
  std::string entry, clipboard;
  std::vector<nlohmann::json> tips;
  int actions = 0, duplicates = 0;
};

// Runs the program with the polish shortcut Ctrl+Alt+P; `drive` runs on its
// own thread with the voice input and the desktop, then the program quits.
// `done` tells, under the outcome's lock, that the action has ended.
template <class Drive, class Done>
Outcome run_program(test::TextFixture& fixture, test::FakeTextProcessPeer& peer, Drive drive, Done done,
                    std::chrono::seconds answer_limit = 20s) {
  test::LogCapture logs;
  test::TempDir home;
  test::use_private_home(home);
  test::FakeService service{test::FakeServiceOptions{}};
  platform::sim::SimAudioInput microphones;  // nothing is recorded here
  test::DesktopProgram program;
  config::Settings settings = test::quiet_settings();
  settings.polish_hotkey = "Ctrl+Alt+P";
  auto options = program.options(settings, microphones, service);
  options.voice.api_base_url = [&peer] { return peer.base(); };

  Outcome out;
  std::mutex mutex;
  program.shell->listen("show_overlay_tip", [&](const nlohmann::json& tip) {
    std::lock_guard lock(mutex);
    out.tips.push_back(tip);
  });

  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    if (!(out.registered = test::logs_line(logs, "Polish hotkey registered: Ctrl+Alt+P"))) return;
    auto& v = *program.voice.load();
    // The page answers the shortcut once it has restored its sign-in.
    out.page_signed_in = eventually([&] { return logs.contains("Auth state updated: is_signed_in=true"); }, 30s);
    test::put_main_window_away(*program.shell, logs);
    if (!out.page_signed_in) return;
    fixture.command("focus entry");
    out.focused = eventually([&] { return v.desktop_services().focus.get_frontmost_app_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;
    if (!program.desktop.clipboard.write_text(kUserClipboard)) return;
    drive();
    press_polish_shortcut();
    out.answered = eventually(
        [&] {
          std::lock_guard lock(mutex);
          return done(out, fixture);
        },
        answer_limit);
    // The delayed restore comes 800 ms after the paste.
    out.restored = eventually([&] { return program.desktop.clipboard.read_text() == kUserClipboard; }, 5s);
    out.clipboard = program.desktop.clipboard.read_text().value_or("<none>");
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();
  EXPECT_EQ(rc, 0);
  out.entry = fixture.entry_text();
  out.actions = logs.count_containing("Processing selected text: action=polish");
  out.duplicates = logs.count_containing("ignoring duplicate");
  return out;
}

TEST(SelectedTextGui, PolishShortcutReplacesTheSelectionWithTheServiceAnswerAndKeepsTheUsersClipboard) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";
  test::FakeTextProcessPeer peer;
  peer.script(test::kV1, {200, "application/json", R"({"success":true,"result":"polished words"})"});
  fixture.command("set entry Some rough words here");

  auto out = run_program(fixture, peer, [&] { fixture.command("select entry 5 16"); },
                         [](const Outcome&, test::TextFixture& f) { return f.entry_text() == "Some polished words here"; });

  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the polish shortcut was never registered";
  ASSERT_TRUE(out.page_signed_in) << "the main window's page never signed in";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  EXPECT_TRUE(out.answered) << "the selection was not replaced";
  EXPECT_EQ(out.entry, "Some polished words here");
  EXPECT_EQ(out.actions, 1);
  EXPECT_EQ(out.duplicates, 0);
  ASSERT_EQ(peer.hits(test::kV1), 1);
  auto body = nlohmann::json::parse(peer.last_request().body);
  EXPECT_EQ(body["text"], "rough words");
  EXPECT_EQ(body["action"], "polish");
  EXPECT_TRUE(out.restored) << "clipboard holds: " << out.clipboard;
  EXPECT_TRUE(out.tips.empty());
}

// An application whose name is not UTF-8 (Latin-1, as window classes are by
// convention): the name reaches the service with U+FFFD and the polish works.
TEST(SelectedTextGui, PolishInAnApplicationWhoseNameIsNotUtf8SendsTheReplacementCharacter) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TextFixture fixture({}, "\xC9" "diteur");
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";
  test::FakeTextProcessPeer peer;
  peer.script(test::kV1, {200, "application/json", R"({"success":true,"result":"fine"})"});
  fixture.command("set entry Some rough words");

  auto out = run_program(fixture, peer, [&] { fixture.command("select entry 5 10"); },
                         [](const Outcome&, test::TextFixture& f) { return f.entry_text() == "Some fine words"; });

  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the polish shortcut was never registered";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  EXPECT_TRUE(out.answered) << "entry holds: " << out.entry;
  ASSERT_EQ(peer.hits(test::kV1), 1);
  const std::string app = nlohmann::json::parse(peer.last_request().body)["appName"];
  EXPECT_NE(app.find("\xEF\xBF\xBD" "diteur"), std::string::npos) << app;
}

// The overlay's progress card gives up 25 s after the action started; a
// service that answers only after that finds the action abandoned: the
// selection stays as it was, and the user's clipboard text is back.
TEST(SelectedTextGui, AnAnswerAfterTheProgressCardGaveUpIsNotPasted) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";
  test::FakeTextProcessPeer peer;
  peer.script(test::kV1, {200, "application/json", R"({"success":true,"result":"late words"})"});
  peer.hold(60s);
  fixture.command("set entry Some rough words here");
  test::LogCapture logs;
  std::atomic<bool> released{false};
  // The answer goes out once the action has given up on it, at the latest
  // 27 s after the request came (within the client's 30 s, so it is read).
  std::thread service([&] {
    if (!peer.wait_for_hits(test::kV1, 1, 60s)) return;
    released = eventually([&] { return logs.contains("Text process abandoned"); }, 27s);
    peer.release();
  });

  auto out = run_program(
      fixture, peer, [&] { fixture.command("select entry 5 16"); },
      [&](const Outcome&, test::TextFixture& f) {
        return logs.contains("answer arrived after the action was abandoned") || f.entry_text() != "Some rough words here";
      },
      60s);
  peer.release();
  service.join();

  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the polish shortcut was never registered";
  ASSERT_TRUE(out.page_signed_in) << "the main window's page never signed in";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  EXPECT_TRUE(released.load()) << "the action never gave up on the service";
  EXPECT_TRUE(out.answered) << "the late answer was not seen";
  EXPECT_EQ(out.entry, "Some rough words here") << "a late answer replaced the selection";
  EXPECT_TRUE(logs.contains("Text process abandoned: no answer within 25000ms"));
  EXPECT_TRUE(out.restored) << "clipboard holds: " << out.clipboard;
}

TEST(SelectedTextGui, PolishShortcutWithoutSelectionShowsTheTipAndLeavesTextAndClipboard) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";
  test::FakeTextProcessPeer peer;
  fixture.command("set entry Nothing is selected");

  auto out = run_program(fixture, peer, [] {}, [](const Outcome& o, test::TextFixture&) { return !o.tips.empty(); });

  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the polish shortcut was never registered";
  ASSERT_TRUE(out.page_signed_in) << "the main window's page never signed in";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  ASSERT_TRUE(out.answered) << "no tip was shown";
  EXPECT_EQ(out.actions, 1);
  ASSERT_EQ(out.tips.size(), 1u);
  EXPECT_EQ(out.tips[0]["message"], "Polish requires selected text. Please select the text you want to polish first.");
  EXPECT_EQ(out.tips[0]["kind"], "warning");
  EXPECT_EQ(out.tips[0]["duration_ms"], 3600);
  EXPECT_EQ(out.entry, "Nothing is selected");
  EXPECT_EQ(peer.hits(test::kV1), 0);
  EXPECT_TRUE(out.restored) << "clipboard holds: " << out.clipboard;
}

}  // namespace
}  // namespace qv
