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
  test::TempDir dir;
  NodePeer website{web_fake("fake-website.mjs"), {}, dir / "website.log"};
  NodePeer rest{web_fake("fake-rest.mjs"), {"--token", kRestToken}, dir / "rest.log"};
  ApiRouter api{website.url(), rest.url(), kRestToken};
  test::FakeService service{[] {
    test::FakeServiceOptions o;
    o.transcript_on_stop = kTyped;
    return o;
  }()};
  bool started() const { return website.started() && rest.started() && api.started(); }
  std::string error() const { return website.error() + " " + rest.error(); }
};

TEST(WholeProgram, SignsInSetsTheShortcutAndDisplayModeDictatesAndListsTheHistory) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  if (!fs::exists(web_fake("fake-website.mjs"))) GTEST_SKIP() << "the fake website (web/e2e/fake-website.mjs) is not there yet";
  test::PrivatePulse pulse;  // the program inherits its PULSE_SERVER
  ASSERT_TRUE(pulse.started());
  const std::string speech = pulse.speak_to_file("Please type this sentence into the focused field.", "speech.wav");
  Backend backend;
  ASSERT_TRUE(backend.started()) << backend.error();
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started());

  DrivenProgram program({{"QUILLVOX_WS_URL", backend.service.url()},
                         {"QUILLVOX_API_BASE", backend.api.url()},
                         {"QV_TEST_WEBSITE", backend.website.url()}});
  program.install_browser(kBrowser);
  ASSERT_TRUE(program.start(60s)) << program.error() << "\n" << program.logs();
  auto& d = program.driver();
  auto fail_text = [&] { return d.last_error() + "\n" + program.logs(); };
  // What the window showed when a step failed, for the one reading the failure.
  struct PictureOnFailure {
    test::WebDriver& d;
    ~PictureOnFailure() {
      if (::testing::Test::HasFailure()) d.screenshot(fs::path(QV_BINARY_DIR) / "whole-program-failure.png");
    }
  } picture{d};

  // Sign-in: the browser opens the website, which hands the token to the
  // program's loopback server.
  auto google = d.wait_for("main[data-screen=welcome] button[data-provider=google]", 30s);
  ASSERT_TRUE(google) << fail_text();
  ASSERT_TRUE(d.click(*google)) << fail_text();
  ASSERT_TRUE(d.wait_for("main[data-screen=home]", 30s))
      << "opened: " << program.opened_urls() << "\n" << fail_text();
  EXPECT_NE(program.opened_urls().find("/en/auth/desktop?provider=google&callback_port="), std::string::npos)
      << program.opened_urls();
  struct stat auth{};
  ASSERT_TRUE(eventually([&] { return stat((program.data_dir() / "auth.json").c_str(), &auth) == 0; }, 10s))
      << program.logs();
  EXPECT_EQ(auth.st_mode & 0777, 0600);

  // Settings: a new recording shortcut pressed into the recorder, and the
  // multi-line display mode.
  auto gear = d.wait_for(".gear-button", 10s);
  ASSERT_TRUE(gear && d.click(*gear)) << fail_text();
  auto voice_page = d.wait_for(".settings-nav-item[data-page=voiceinput]", 10s);
  ASSERT_TRUE(voice_page && d.click(*voice_page)) << fail_text();
  auto recorder = d.wait_for("[data-trigger=keyboard] .hotkey-field", 10s);
  ASSERT_TRUE(recorder && d.click(*recorder)) << fail_text();
  ASSERT_TRUE(d.wait_for("[data-trigger=keyboard] .hotkey-field[data-recording='1']", 5s)) << fail_text();
  const pid_t pid = d.launched_pid();
  const std::string main_window = window_of(pid);
  ASSERT_FALSE(main_window.empty());
  std::system(("xdotool windowactivate --sync " + main_window + " key ctrl+alt+k").c_str());
  auto multi_line = d.wait_for(".mode-card[data-mode=multi_line]", 10s);
  ASSERT_TRUE(multi_line && d.click(*multi_line)) << fail_text();
  EXPECT_TRUE(eventually(
      [&] {
        Json s = settings_file(program);
        return s.is_object() && s.value("voice_input_animation_mode", "") == "multi_line" &&
               s["voice_input_trigger"]["keyboard"].value("hotkey", "") == "CommandOrControl+Alt+K";
      },
      10s))
      << settings_file(program).dump(1) << "\n" << program.logs();

  // Dictation into the fixture with the new shortcut: the main window goes
  // away and the fixture's entry takes the focus, as a person would click it.
  std::system(("xdotool windowminimize --sync " + main_window).c_str());
  fixture.command("set entry ");
  std::system(("xdotool windowactivate --sync " + window_of(fixture.pid())).c_str());
  fixture.command("focus entry");
  std::system("xdotool key ctrl+alt+k");
  ASSERT_TRUE(backend.service.wait_for_text("START_MIC", 20s)) << program.logs();
  pulse.play(speech);
  ASSERT_TRUE(eventually(
      [&] {
        int audio = 0;
        for (const auto& f : backend.service.frames()) audio += f.binary ? 1 : 0;
        return audio >= 20;
      },
      30s))
      << "the speech did not reach the service";
  std::system("xdotool key ctrl+alt+k");
  EXPECT_TRUE(fixture.wait_for_entry(kTyped, 30s)) << "entry holds: " << fixture.entry_text();

  // History: the service has kept the transcript; the history page lists it.
  ASSERT_TRUE(backend.rest.post("/__fake/usage", Json{{"refinedText", kTyped}, {"rawText", kTyped}}.dump()));
  std::system(("xdotool windowactivate --sync " + main_window).c_str());
  auto history = d.wait_for(".settings-nav-item[data-page=history]", 10s);
  ASSERT_TRUE(history && d.click(*history)) << fail_text();
  const bool listed = d.wait_for_text(".qv-history-item", kTyped, 20s).has_value();
  EXPECT_TRUE(listed)
      << "page: " << d.execute("return document.body.innerText").value_or("?")
      << "\nREST: " << backend.rest.get("/__fake/state").value_or("?") << "\n" << fail_text();
}

}  // namespace
}  // namespace qv::gui
