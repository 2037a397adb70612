// The service's pushes on the persistent connection, on the real desktop: the
// program signs in, its connection manager connects to the in-process fake
// service, pushed text is typed into the GTK fixture's focused entry, and a
// request for the cursor's context is answered with the entry's text (and
// with nothing for the password entry).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"
#include "support/log_capture.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

TEST(PushGui, PushedTextIsTypedAndTheCursorContextIsAnswered) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TempDir home;
  test::use_private_home(home);

  test::FakeService service{test::FakeServiceOptions{}};
  test::LogCapture main_shown;
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";

  platform::sim::SimAudioInput microphones;  // nothing is recorded here
  test::DesktopProgram program;
  config::Settings settings = test::quiet_settings();
  settings.capture_input_context = true;
  auto options = program.options(settings, microphones, service);

  struct Outcome {
    bool ready = false, connected = false, focused = false, typed = false;
    std::optional<nlohmann::json> delivery, context, password_context;
    std::string entry;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    auto& v = *program.voice.load();
    if (!(out.connected = eventually([&] { return service.connections_accepted() >= 1; }, 30s))) return;
    fixture.command("set entry Before: ");
    test::put_main_window_away(*program.shell, main_shown);
    fixture.command("focus entry");
    out.focused = eventually([&] { return v.desktop_services().focus.get_frontmost_app_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;

    service.send_json({{"type", "TEXT_DELIVERY"},
                       {"session_id", service.current_session()},
                       {"payload", {{"refined_text", "pushed words"}, {"round_id", "push-1"}}}});
    out.delivery = service.wait_for_text("TEXT_DELIVERY_RESULT", 20s);
    out.typed = fixture.wait_for_entry("Before: pushed words", 10s);
    out.entry = fixture.entry_text();

    service.send_json({{"type", "REQUEST_CURSOR_CONTEXT"},
                       {"session_id", service.current_session()},
                       {"payload", {{"round_id", "ctx-1"}}}});
    out.context = service.wait_for_text("CURSOR_CONTEXT_RESULT", 10s);

    fixture.command("focus password");
    // The focus change reaches the accessibility bus: the entry's text is no longer what is focused.
    eventually([&] {
      auto text = v.desktop_services().focus.snapshot_focused_text();
      return !text || text->empty();
    }, 5s);
    service.send_json({{"type", "REQUEST_CURSOR_CONTEXT"},
                       {"session_id", service.current_session()},
                       {"payload", {{"round_id", "ctx-2"}}}});
    out.password_context = service.wait_for_text("CURSOR_CONTEXT_RESULT", 10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.connected) << "the connection manager never connected";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  EXPECT_TRUE(out.typed) << "entry holds: " << out.entry;
  ASSERT_TRUE(out.delivery) << "no TEXT_DELIVERY_RESULT";
  EXPECT_EQ((*out.delivery)["payload"]["delivery_success"], true);
  ASSERT_TRUE(out.context) << "no answer to the first cursor-context request";
  EXPECT_EQ((*out.context)["payload"]["round_id"], "ctx-1");
  EXPECT_EQ((*out.context)["payload"]["cursor_context"], "Before: pushed words");
  ASSERT_TRUE(out.password_context) << "no answer for the password entry";
  EXPECT_EQ((*out.password_context)["payload"]["cursor_context"], "");
}

}  // namespace
}  // namespace qv
