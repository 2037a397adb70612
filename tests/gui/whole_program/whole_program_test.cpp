// The built program used as a person would: started by WebKitWebDriver on a
// fresh home, driven through its main window, signing in through a fake
// website, dictating into a GTK fixture through the private PulseAudio
// microphone, with the recognition service and the REST service faked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "api_router.hpp"
#include "build_paths.hpp"
#include "driven_program.hpp"
#include "node_peer.hpp"
#include "support/fake_service.hpp"
#include "support/private_a11y_bus.hpp"
#include "support/private_pulse.hpp"
#include "support/text_fixture.hpp"

namespace qv::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::eventually;

constexpr const char* kTyped = "Dictated through the whole program.";
constexpr const char* kRestToken = "rest-side-token";
// The person's browser: whatever page of the website the program opens is
// fetched from the fake website, and its redirect to the program's loopback
// sign-in server followed.
constexpr const char* kBrowser =
    R"(path="${1#*://*/}"; exec curl -sS -L --max-time 20 -o "$HOME/browser-page" "$QV_TEST_WEBSITE/$path")";

std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first visible top-level window of `pid`, as xdotool names it ("" when none).
std::string window_of(pid_t pid) {
  std::string ids = capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  return ids.substr(0, ids.find('\n'));
}

Json settings_file(const DrivenProgram& p) {
  const fs::path f = p.settings_file();
  return fs::exists(f) ? Json::parse(test::read_file(f), nullptr, false) : Json();
}

fs::path web_fake(const char* name) { return fs::path(QV_SOURCE_DIR) / "web" / "e2e" / name; }

TEST(WholeProgram, StartsDrivenOnAFreshHomeAndShowsItsMainWindow) {
  DrivenProgram program;
  ASSERT_TRUE(program.start(60s)) << program.error() << "\n" << program.logs();
  auto& d = program.driver();
  EXPECT_TRUE(d.wait_for_text("h1", "Quillvox", 30s)) << d.last_error() << "\n" << program.logs();
  EXPECT_NE(program.logs().find("test automation allowed"), std::string::npos) << program.logs();
}

// A driver that starts the program without the test switch gets no session:
// the window stays out of its reach.
TEST(WholeProgram, RefusesADriverWithoutTheTestSwitch) {
  DrivenProgram program(std::map<std::string, std::string>{{"QUILLVOX_TEST_AUTOMATION", ""}});
  EXPECT_FALSE(program.start(15s)) << program.logs();
  EXPECT_EQ(program.logs().find("test automation allowed"), std::string::npos) << program.logs();
}

// The peers a signed-in user's program talks to, all on 127.0.0.1.
struct Backend {
  explicit Backend(std::string transcript) : transcript_(std::move(transcript)) {}
  std::string transcript_;
  test::TempDir dir;
  NodePeer website{web_fake("fake-website.mjs"), {}, dir / "website.log"};
  NodePeer rest{web_fake("fake-rest.mjs"), {"--token", kRestToken}, dir / "rest.log"};
  ApiRouter api{website.url(), rest.url(), kRestToken};
  test::FakeService service{[this] {
    test::FakeServiceOptions o;
    o.transcript_on_stop = transcript_;
    return o;
  }()};
  bool started() const { return website.started() && rest.started() && api.started(); }
  std::string error() const { return website.error() + " " + rest.error(); }
};

void xdotool(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// One person's session: the program on a fresh home with the fakes behind it,
// the GTK fixture to dictate into and speech for the private microphone.
class WholeProgramWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
    ASSERT_TRUE(pulse_.started());
    speech_ = pulse_.speak_to_file("Please type this sentence into the focused field.", "speech.wav");
    backend_ = std::make_unique<Backend>(transcript());
    ASSERT_TRUE(backend_->started()) << backend_->error();
    fixture_ = std::make_unique<test::TextFixture>();
    ASSERT_TRUE(fixture_->started());
    // The program inherits PULSE_SERVER from this process.
    program_ = std::make_unique<DrivenProgram>(std::map<std::string, std::string>{
        {"QUILLVOX_WS_URL", backend_->service.url()},
        {"QUILLVOX_API_BASE", backend_->api.url()},
        {"QV_TEST_WEBSITE", backend_->website.url()}});
    program_->install_browser(kBrowser);
    before_start(*program_);
    ASSERT_TRUE(program_->start(60s)) << program_->error() << "\n" << program_->logs();
  }

  virtual std::string transcript() const { return kTyped; }
  virtual void before_start(DrivenProgram&) {}

  void TearDown() override {
    // What the window showed when a step failed, for the one reading the failure.
    if (HasFailure() && program_) driver().screenshot(fs::path(QV_BINARY_DIR) / "whole-program-failure.png");
  }

  test::WebDriver& driver() { return program_->driver(); }
  std::string fail_text() { return driver().last_error() + "\n" + program_->logs(); }

  int count_sent(const std::string& text) { return backend_->service.text_frames(text); }
  int audio_frames() { return backend_->service.binary_frames(); }

  // Waits for the element and clicks it.
  void click(const std::string& css) {
    auto e = driver().wait_for(css, 15s);
    ASSERT_TRUE(e) << css << ": " << fail_text();
    ASSERT_TRUE(driver().click(*e)) << css << ": " << fail_text();
  }

  // The browser opens the website, which hands the token to the program's
  // loopback sign-in server; the token is kept in auth.json, for the user only.
  void sign_in() {
    ASSERT_NO_FATAL_FAILURE(click("main[data-screen=welcome] button[data-provider=google]"));
    ASSERT_TRUE(driver().wait_for("main[data-screen=home]", 30s))
        << "opened: " << program_->opened_urls() << "\n" << fail_text();
    EXPECT_NE(program_->opened_urls().find("/en/auth/desktop?provider=google&callback_port="), std::string::npos)
        << program_->opened_urls();
    struct stat auth{};
    const fs::path file = program_->data_dir() / "auth.json";
    ASSERT_TRUE(eventually([&] { return stat(file.c_str(), &auth) == 0; }, 10s)) << program_->logs();
    EXPECT_EQ(auth.st_mode & 0777, 0600);
  }

  // Ctrl+Alt+K pressed into the shortcut recorder, and the multi-line display mode.
  void set_shortcut_and_display_mode() {
    ASSERT_NO_FATAL_FAILURE(click(".gear-button"));
    ASSERT_NO_FATAL_FAILURE(click(".settings-nav-item[data-page=voiceinput]"));
    ASSERT_NO_FATAL_FAILURE(click("[data-trigger=keyboard] .hotkey-field"));
    ASSERT_TRUE(driver().wait_for("[data-trigger=keyboard] .hotkey-field[data-recording='1']", 5s)) << fail_text();
    main_window_ = window_of(program_->program_pid());
    ASSERT_FALSE(main_window_.empty());
    xdotool("windowactivate --sync " + main_window_ + " key ctrl+alt+k");
    ASSERT_NO_FATAL_FAILURE(click(".mode-card[data-mode=multi_line]"));
    EXPECT_TRUE(eventually(
        [&] {
          Json s = settings_file(*program_);
          return s.is_object() && s.value("voice_input_animation_mode", "") == "multi_line" &&
                 s.value("hotkey", "") == "CommandOrControl+Alt+K" &&
                 s["voice_input_trigger"]["keyboard"].value("hotkey", "") == "CommandOrControl+Alt+K";
        },
        10s))
        << settings_file(*program_).dump(1) << "\n" << program_->logs();
  }

  // The main window goes away and the fixture's entry takes the focus, as a
  // person would click it; the new shortcut starts and ends the recording.
  void dictate() {
    xdotool("windowminimize --sync " + main_window_);
    fixture_->command("set entry ");
    xdotool("windowactivate --sync " + window_of(fixture_->pid()));
    fixture_->command("focus entry");
    const int starts = count_sent("START_MIC");
    xdotool("key ctrl+alt+k");
    ASSERT_TRUE(eventually([&] { return count_sent("START_MIC") > starts; }, 20s)) << program_->logs();
    const int audio = audio_frames();
    pulse_.play(speech_);
    ASSERT_TRUE(eventually([&] { return audio_frames() >= audio + 20; }, 30s)) << "the speech did not reach the service";
    xdotool("key ctrl+alt+k");
    EXPECT_TRUE(fixture_->wait_for_entry(kTyped, 30s)) << "entry holds: " << fixture_->entry_text();
  }

  // The service has kept the transcript; the history page lists it.
  void see_history() {
    ASSERT_TRUE(backend_->rest.post("/__fake/usage", Json{{"refinedText", kTyped}, {"rawText", kTyped}}.dump()));
    xdotool("windowactivate --sync " + main_window_);
    ASSERT_NO_FATAL_FAILURE(click(".settings-nav-item[data-page=history]"));
    EXPECT_TRUE(driver().wait_for_text(".qv-history-item", kTyped, 20s))
        << "page: " << driver().execute("return document.body.innerText").value_or("?")
        << "\nREST: " << backend_->rest.get("/__fake/state").value_or("?") << "\n" << fail_text();
  }

  // "Quit Quillvox" from the tray menu, clicked through the menu the tray
  // exports on the session bus.
  void quit_from_tray() {
    const std::string menu =
        "gdbus call --session --dest com.murmelin.app --object-path /org/ayatana/NotificationItem/com_murmelin_app/Menu "
        "--method com.canonical.dbusmenu.";
    const std::string layout = capture(menu + "GetLayout -- 0 -1 '[]'");
    const auto label = layout.find("'Quit Quillvox'");
    ASSERT_NE(label, std::string::npos) << layout;
    const auto open = layout.rfind("<(", label);
    ASSERT_NE(open, std::string::npos) << layout;
    const std::string id = layout.substr(open + 2, layout.find(',', open) - open - 2);
    capture(menu + "Event -- " + id + " clicked '<0>' 0");
  }

  // The program ended by itself, with status 0 and no crash report.
  void expect_clean_exit() {
    EXPECT_TRUE(eventually([&] { return program_->exit_status().has_value(); }, 30s)) << program_->logs();
    EXPECT_EQ(program_->exit_status(), 0) << program_->logs();
    EXPECT_TRUE(program_->crash_reports().empty()) << program_->logs();
  }

  test::PrivatePulse pulse_;
  std::string speech_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<test::TextFixture> fixture_;
  std::unique_ptr<DrivenProgram> program_;
  std::string main_window_;
};

TEST_F(WholeProgramWalk, SignsInSetsTheShortcutAndDisplayModeDictatesAndListsTheHistory) {
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(set_shortcut_and_display_mode());
  ASSERT_NO_FATAL_FAILURE(dictate());
  ASSERT_NO_FATAL_FAILURE(see_history());
}

// Recording from the program's own window: the home view's button starts and
// stops each recording, and the text goes back into that window. The text has
// no blank, which would press the focused record button again.
class HomeViewWalk : public WholeProgramWalk {
 protected:
  std::string transcript() const override { return "Dictated-from-the-home-view."; }
  void before_start(DrivenProgram& p) override { p.keep_exit_status(); }

  void choose_display_mode(const std::string& mode) {
    ASSERT_NO_FATAL_FAILURE(click(".gear-button"));
    ASSERT_NO_FATAL_FAILURE(click(".settings-nav-item[data-page=voiceinput]"));
    ASSERT_NO_FATAL_FAILURE(click(".mode-card[data-mode=" + mode + "]"));
    EXPECT_TRUE(eventually(
        [&] {
          Json s = settings_file(*program_);
          return s.is_object() && s.value("voice_input_animation_mode", "") == mode;
        },
        10s))
        << settings_file(*program_).dump(1);
    ASSERT_NO_FATAL_FAILURE(click(".settings-back"));
    ASSERT_TRUE(driver().wait_for("main[data-screen=home]", 10s)) << fail_text();
  }

  // Start Recording, speech, Stop, and the button ready for the next one.
  void record_from_home(int round) {
    ASSERT_NO_FATAL_FAILURE(click(".record-button:not(.recording):not(.busy)"));
    ASSERT_TRUE(eventually([&] { return count_sent("START_MIC") == round; }, 20s))
        << "round " << round << "\n" << program_->logs();
    const int audio_before = audio_frames();
    pulse_.play(speech_);
    ASSERT_TRUE(eventually([&] { return audio_frames() >= audio_before + 20; }, 30s)) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(click(".record-button.recording"));
    ASSERT_TRUE(eventually([&] { return count_sent("STOP_MIC") == round; }, 20s)) << "round " << round;
    ASSERT_TRUE(driver().wait_for(".record-button:not(.recording):not(.busy)", 30s))
        << "round " << round << "\n" << fail_text();
  }

};

TEST_F(HomeViewWalk, TenRecordingsFromTheHomeViewThenQuitEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const pid_t pid = program_->program_pid();
  ASSERT_GT(pid, 0);
  int round = 0;
  for (const char* mode : {"multi_line", "status_only"}) {
    SCOPED_TRACE(mode);
    ASSERT_NO_FATAL_FAILURE(choose_display_mode(mode));
    for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(record_from_home(++round));
  }
  ASSERT_NO_FATAL_FAILURE(quit_from_tray());
  expect_clean_exit();
}

// The accessibility bus goes away while the program runs (its own bridge and
// its queries both lose it): the program keeps running and the next dictation
// is still typed, by keys.
class PrivateBusWalk : public WholeProgramWalk {
 protected:
  test::PrivateA11yBus bus_;  // up before SetUp starts the fixture and the program
  void before_start(DrivenProgram& p) override { p.keep_exit_status(); }
};

TEST_F(PrivateBusWalk, DictationGoesOnAfterTheAccessibilityBusGoesAway) {
  ASSERT_TRUE(bus_.started());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(set_shortcut_and_display_mode());
  ASSERT_NO_FATAL_FAILURE(dictate());
  // Registered once the typing has returned, a little after the field shows the text.
  EXPECT_TRUE(eventually(
      [&] { return program_->logs().find("[correction] register_pending called: pid=") != std::string::npos; }, 10s));
  EXPECT_EQ(program_->logs().find("before=None"), std::string::npos) << "the field was not read over the bus";
  bus_.stop();
  ASSERT_NO_FATAL_FAILURE(dictate());
  ASSERT_NO_FATAL_FAILURE(quit_from_tray());
  expect_clean_exit();
}

}  // namespace
}  // namespace qv::gui
