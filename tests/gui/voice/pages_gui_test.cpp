// The program's pages in WebKitGTK on the real desktop, assembled in this
// process: the main window's history page reads the REST service although
// the service sends no CORS headers (the pages' origin is the program's own
// scheme), a click on the front copy card of the overlay (never focused,
// over the monitor) puts its text on the X clipboard, and the touchpad card
// says why the trigger cannot work where the touch source finds no touchpad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "gui/overlay/x11_window_props.hpp"
#include "platform/linux/evdev_touch_source.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/fake_rest_peer.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/stored_sign_in.hpp"
#include "support/temp_dir.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kCardText = "Copied from the front card.";

// Clicks the first element matching `css` in the page of `window`; "clicked" or "missing".
std::string click_in_page(platform::Shell& shell, const char* window, const std::string& css) {
  return test::evaluate_in(shell, window,
                           "(() => { const e = document.querySelector(" + nlohmann::json(css).dump() +
                               "); if (!e) return 'missing'; e.click(); return 'clicked'; })()");
}

bool page_shows(platform::Shell& shell, const char* window, const std::string& css, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        return test::evaluate_in(shell, window, "String(!!document.querySelector(" + nlohmann::json(css).dump() + "))") ==
               "true";
      },
      limit);
}

// From the home view the stored sign-in opens to the settings page `page`;
// false when a step does not come.
bool open_settings_page(platform::Shell& shell, const std::string& page) {
  if (!page_shows(shell, "main", "main[data-screen=home]", 60s)) return false;
  click_in_page(shell, "main", ".gear-button");
  const std::string item = ".settings-nav-item[data-page=" + page + "]";
  return page_shows(shell, "main", item, 10s) && click_in_page(shell, "main", item) == "clicked";
}

// A fresh home for the settings and the stored sign-in, in place before anything reads them.
struct PrivateHome {
  PrivateHome() { test::use_private_home(dir); }
  test::TempDir dir;
};

// The signed-in program on the real desktop in a private home, before its run.
struct PagesProgram {
  PrivateHome home;
  test::LogCapture logs;
  test::FakeService service{test::FakeServiceOptions{}};
  platform::sim::SimAudioInput microphones;
  test::DesktopProgram program;
  app::RunOptions options = program.options(test::quiet_settings(), microphones, service);
};

// The pages' own lines in the program's log, for failure messages.
std::string page_lines(const test::LogCapture& logs) {
  std::string out;
  for (const auto& r : logs.records())
    if (r.message.starts_with("[Frontend]")) out += r.message + "\n";
  return out;
}

TEST(PagesGui, TheHistoryPageReadsARestServiceThatSendsNoCorsHeaders) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::FakeRestPeer rest(200);  // answers "{}" and no Access-Control-* header
  PagesProgram p;
  auto& [home, logs, service, microphones, program, options] = p;
  options.voice.api_base_url = [&rest] { return rest.base_url(); };

  struct Outcome {
    bool history = false, requested = false;
    std::string alert;
    std::vector<test::RecordedRequest> requests;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    auto& shell = *program.shell;
    if (!(out.history = open_settings_page(shell, "history"))) return;
    out.requested = eventually(
        [&] {
          for (const auto& r : rest.requests())
            if (r.method == "GET" && r.path.starts_with("/api/user/usage")) return true;
          return false;
        },
        15s);
    // What the page made of the reply: "{}" is no history page, and says so.
    eventually(
        [&] {
          out.alert = test::evaluate_in(shell, "main", "document.querySelector('.qv-history [role=alert]')?.textContent ?? ''");
          return !out.alert.empty();
        },
        10s);
    out.requests = rest.requests();
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.history) << "the history page could not be opened from the home view";
  std::string seen;
  for (const auto& r : out.requests) seen += r.method + " " + r.path + "\n";
  EXPECT_TRUE(out.requested) << "requests: " << seen;
  for (const auto& r : out.requests) {
    EXPECT_NE(r.method, "OPTIONS") << "a preflight was sent: " << r.path;
    if (r.path.starts_with("/api/user/usage")) {
      EXPECT_EQ(r.headers.count("authorization") ? r.headers.at("authorization") : "",
                std::string("Bearer ") + test::kSignedInToken);
    }
  }
  EXPECT_NE(out.alert.find("history reply: content is not a list"), std::string::npos)
      << "the page did not read the reply: " << out.alert << "\n" << page_lines(logs);
}

TEST(PagesGui, ClickingTheFrontCopyCardPutsItsTextOnTheXClipboard) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  PagesProgram p;
  auto& [home, logs, service, microphones, program, options] = p;

  struct Outcome {
    bool ready = false, held = false, shown = false, covers = false, clicked = false, owner_changed = false;
    std::string card, clipboard;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    auto& shell = *program.shell;
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    test::put_main_window_away(shell, logs);
    // Ends once the X server has this text's owner, from which the page's copy must take the selection.
    if (!(out.held = program.desktop.clipboard.write_text("held before").has_value())) return;
    gui::X11Props x11;
    const unsigned long held_before = x11.clipboard_owner();
    // A pushed delivery that could not be typed, as the program sends it.
    shell.post([&shell] { shell.emit_all("text_copy_fallback", nlohmann::json{{"text", kCardText}}); });
    if (!(out.shown = page_shows(shell, "overlay", ".copy-card", 15s))) return;
    // The card's centre on the screen, once the window covers the monitor and takes the mouse.
    std::optional<std::pair<int, int>> at;
    std::optional<unsigned long> overlay;
    out.covers = eventually(
        [&] {
          if (!overlay) overlay = x11.find_by_title("Quillvox Overlay");
          if (!overlay || x11.input_shape_rects(*overlay).value_or(0) == 0) return false;
          auto rect = nlohmann::json::parse(
              test::evaluate_in(shell, "overlay",
                                "(() => { const r = document.querySelector('.copy-card').getBoundingClientRect();"
                                " return JSON.stringify({x: r.x + r.width / 2, y: r.y + r.height / 2, w: innerWidth}); })()"),
              nullptr, false);
          auto frame = std::make_shared<std::promise<std::optional<platform::Rect>>>();
          auto answer = frame->get_future();
          shell.post([&shell, frame] {
            auto* w = shell.window("overlay");
            frame->set_value(w && w->is_visible() ? w->outer_frame() : std::nullopt);
          });
          if (answer.wait_for(1s) != std::future_status::ready) return false;
          auto f = answer.get();
          if (!rect.is_object() || !f || f->width != rect["w"].get<double>()) return false;
          at = {{int(f->x + rect["x"].get<double>()), int(f->y + rect["y"].get<double>())}};
          return true;
        },
        10s);
    if (!out.covers) return;
    out.clicked = std::system(("xdotool mousemove --sync " + std::to_string(at->first) + " " +
                               std::to_string(at->second) + " click 1 >/dev/null 2>&1").c_str()) == 0;
    out.owner_changed = eventually([&] { return x11.clipboard_owner() != held_before; }, 10s);
    out.clipboard = program.desktop.clipboard.read_text().value_or("<none>");
    out.card = test::evaluate_in(shell, "overlay", "document.querySelector('.copy-card')?.textContent ?? 'gone'");
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.held) << "the clipboard could not be set before the copy";
  ASSERT_TRUE(out.shown) << "no copy card appeared";
  ASSERT_TRUE(out.covers) << "the copy cards' window never covered the monitor and took the mouse";
  EXPECT_TRUE(out.clicked) << "xdotool could not click";
  EXPECT_TRUE(out.owner_changed) << "the X clipboard kept its owner; the card shows: " << out.card << "\n"
                                 << page_lines(logs);
  EXPECT_EQ(out.clipboard, kCardText) << "the card shows: " << out.card;
}

TEST(PagesGui, TheTouchpadCardSaysWhyTheTriggerCannotWorkWithoutATouchpad) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::TempDir no_devices;
  platform::linux_backend::EvdevTouchSource touchpads(no_devices.path());
  PagesProgram p;
  auto& [home, logs, service, microphones, program, options] = p;
  options.input.touch = &touchpads;

  struct Outcome {
    bool page = false;
    std::string note;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    auto& shell = *program.shell;
    if (!(out.page = open_settings_page(shell, "voiceinput"))) return;
    eventually(
        [&] {
          out.note = test::evaluate_in(shell, "main",
                                       "document.querySelector('[data-trigger=touchpad] .trigger-note')?.textContent ?? ''");
          return !out.note.empty();
        },
        10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.page) << "the voice input settings could not be opened from the home view";
  EXPECT_EQ(out.note, "No touchpad was found on this computer, so this trigger cannot work here.") << page_lines(logs);
  EXPECT_TRUE(logs.contains("[Touchpad] check_touchpad_access => no_touchpad"));
}

}  // namespace
}  // namespace qv
