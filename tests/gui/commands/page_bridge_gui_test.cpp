// The command layer through the real WebKitGTK bridge: a page of the test's
// own, in the main window of the GTK shell, invokes commands as the web UI
// does and reports each answer through log_frontend. It reads the state and
// the settings, writes a setting (settings.json changes, owner-only), signs
// in with a token (the fake service sees AUTH), and records from the record
// button: speech from the private PulseAudio source, and the service's text
// arrives in the focused entry of the GTK fixture.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/run.hpp"
#include "config/settings_file.hpp"
#include "context/app_context.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Json;
using test::eventually;

constexpr const char* kTyped = "Typed from the record button.";
constexpr const char* kReport = "[Frontend] qv-test ";

// Runs each command the test sends it as an event, the way the web UI
// invokes commands, and logs the outcome through the bridge as well.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title></head><body>
<script>
function invoke(cmd, args) { return window.webkit.messageHandlers.qv.postMessage({cmd: cmd, args: args || {}}); }
function report(id, ok, value) {
  return invoke('log_frontend', {message: 'qv-test ' + JSON.stringify({id: id, ok: ok, value: value})});
}
window.__qv.subscribe('qv-test-run', function (step) {
  invoke(step.cmd, step.args).then(
    function (value) { report(step.id, true, value === undefined ? null : value); },
    function (e) { report(step.id, false, String(e && e.message ? e.message : e)); });
});
</script></body></html>)HTML";

platform::AssetSource test_page() {
  return [](std::string_view path) -> std::optional<platform::Asset> {
    if (path != "/" && path != "/index.html") return context::load_asset(path);
    return platform::Asset{"text/html", kPage, "default-src 'self'; script-src 'self' 'unsafe-inline'"};
  };
}

// One command run by the page; its answer as the page saw it.
struct PageAnswer {
  bool ok = false;
  Json value;
};

class PageDriver {
 public:
  PageDriver(platform::Shell& shell, test::LogCapture& logs) : shell_(shell), logs_(logs) {}

  std::optional<PageAnswer> run(const std::string& cmd, Json args = Json::object(),
                                std::chrono::milliseconds limit = 30s) {
    const int id = ++next_;
    Json step{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
    shell_.post([&shell = shell_, step] {
      if (auto* w = shell.window("main")) w->emit("qv-test-run", step);
    });
    std::optional<PageAnswer> out;
    const std::string prefix = std::string(kReport) + "{\"id\":" + std::to_string(id) + ",";
    eventually(
        [&] {
          for (const auto& r : logs_.records()) {
            if (!r.message.starts_with(prefix)) continue;
            auto j = Json::parse(r.message.substr(std::string(kReport).size()), nullptr, false);
            if (j.is_object()) out = PageAnswer{j["ok"].get<bool>(), j["value"]};
            return true;
          }
          return false;
        },
        limit);
    return out;
  }

 private:
  platform::Shell& shell_;
  test::LogCapture& logs_;
  int next_ = 0;
};

TEST(PageBridgeGui, APageReadsWritesSignsInAndRecordsThroughTheCommands) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  const std::string speech = pulse.speak_to_file("Please type this sentence for the page.", "speech.wav");

  test::TempDir home;
  test::use_private_home(home);
  test::LogCapture logs;

  test::FakeServiceOptions so;
  so.transcript_on_stop = kTyped;
  test::FakeService service(so);

  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";

  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  config::Settings settings = test::shortcut_settings();
  settings.hotkey = settings.voice_input_trigger.keyboard.hotkey;
  // Signed in by the page, through the commands.
  auto options = program.options(settings, microphones, service, /*signed_in=*/false);
  options.assets = test_page();

  struct Outcome {
    bool ready = false;
    std::optional<PageAnswer> state, settings, update, auth, start, stop;
    bool file_changed = false, private_file = false, authed = false, focused = false, streamed = false,
         typed = false;
    std::string entry;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    PageDriver page(*program.shell, logs);

    out.state = page.run("get_app_state", Json::object(), 60s);
    if (!out.state) return;
    out.settings = page.run("get_settings");
    if (!out.settings || !out.settings->ok) return;
    Json changed = out.settings->value;
    changed["language"] = "fr-FR";
    out.update = page.run("update_settings", {{"settings", changed}});
    const auto file = config::settings_path(env::Paths::from_process());
    out.file_changed = test::read_file(file).find("\"fr-FR\"") != std::string::npos;
    struct stat st {};
    out.private_file = ::stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;

    out.auth = page.run("update_auth_state", {{"isSignedIn", true}, {"authToken", "page.sign.in"}});
    out.authed = service.wait_for_text("AUTH", 20s).has_value();
    if (!out.authed) return;

    fixture.command("set entry ");
    fixture.command("focus entry");
    auto& v = *program.voice.load();
    out.focused = eventually([&] { return v.desktop_services().focus.get_frontmost_app_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;
    out.start = page.run("start_recording");
    if (!out.start || !out.start->ok || !service.wait_for_text("START_MIC", 20s)) return;
    pulse.play(speech);
    auto& a = *program.app.load();
    out.streamed = eventually(
        [&] {
          auto c = a.streaming_client.get();
          return c && c->packet_counter().load() >= 20;
        },
        30s);
    if (!out.streamed) return;
    out.stop = page.run("stop_recording");
    out.typed = fixture.wait_for_entry(kTyped, 30s);
    out.entry = fixture.entry_text();
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.state) << "the page never answered";
  EXPECT_TRUE(out.state->ok);
  EXPECT_EQ(out.state->value["recording_state"], "Idle");
  ASSERT_TRUE(out.settings && out.settings->ok);
  EXPECT_EQ(out.settings->value["capture_input_context"], false);
  ASSERT_TRUE(out.update);
  EXPECT_TRUE(out.update->ok) << out.update->value;
  EXPECT_TRUE(out.file_changed);
  EXPECT_TRUE(out.private_file);
  ASSERT_TRUE(out.auth && out.auth->ok);
  ASSERT_TRUE(out.authed) << "the service never saw AUTH";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  ASSERT_TRUE(out.start && out.start->ok) << (out.start ? out.start->value.dump() : "no answer");
  ASSERT_TRUE(out.streamed) << "the speech did not reach the service";
  ASSERT_TRUE(out.stop && out.stop->ok);
  EXPECT_EQ(out.stop->value, kTyped);
  EXPECT_TRUE(out.typed) << "entry holds: " << out.entry;
  EXPECT_FALSE(logs.contains("page.sign.in")) << "the token reached the log";
}

}  // namespace
}  // namespace qv
