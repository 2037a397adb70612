// The overlay commands on the simulated shell, on virtual time: placement,
// the panel, click-through, the flight to the caret and what stops it.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "app/overlay_page_window.hpp"
#include "app/overlay_window.hpp"
#include "app/shell_overlay.hpp"
#include "overlay/overlay_geometry.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::app {
namespace {

using platform::MonitorInfo;
using platform::Point;
using platform::Rect;
using Answer = ShellOverlay::Answer;

template <class T>
boost::asio::awaitable<T> ready(T v) {
  co_return v;
}

// Only the two screen queries the overlay asks for.
struct Screens final : session::DesktopPort {
  boost::asio::awaitable<std::optional<std::int32_t>> get_frontmost_app_pid() override {
    return ready(std::optional<std::int32_t>());
  }
  boost::asio::awaitable<std::optional<std::string>> get_frontmost_app_name() override {
    return ready(std::optional<std::string>());
  }
  boost::asio::awaitable<bool> activate_app_by_pid(std::int32_t) override { return ready(false); }
  boost::asio::awaitable<std::optional<Rect>> get_cursor_screen_frame() override { return ready(pointer_screen); }
  boost::asio::awaitable<std::optional<std::string>> get_focused_input_context() override {
    return ready(std::optional<std::string>());
  }
  boost::asio::awaitable<std::optional<std::string>> snapshot_focused_text() override {
    return ready(std::optional<std::string>());
  }
  boost::asio::awaitable<std::optional<Point>> get_focused_element_position() override { return ready(caret); }
  boost::asio::awaitable<Result<void>> inject_at_cursor(std::string) override { return ready(Result<void>{}); }
  std::optional<Rect> pointer_screen;
  std::optional<Point> caret;
};

class ShellOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.start({}, {}));
    auto w = shell.create_window(overlay_window_spec());
    ASSERT_TRUE(w);
    window = shell.sim_window("overlay");
    window->set_monitor(MonitorInfo{0, 0, 1440, 900, 1});
    overlay.attach_desktop(&screens);
  }

  // Both sides run until neither has work left at this instant: the
  // runtime's tasks and the main thread's.
  void turn() {
    for (int i = 0; i < 8; ++i) {
      io.restart();
      io.poll();
      shell.run_pending();
    }
  }

  // Starts `op`; the answer lands in the returned slot when it finishes.
  std::shared_ptr<std::optional<Answer>> spawn(boost::asio::awaitable<Answer> op) {
    auto out = std::make_shared<std::optional<Answer>>();
    boost::asio::co_spawn(io, std::move(op), [out](std::exception_ptr e, Answer a) {
      if (e) std::rethrow_exception(e);
      *out = std::move(a);
    });
    turn();
    return out;
  }

  // Advances virtual time 1 ms per turn until `done` or `limit_ms`.
  template <class Done>
  int advance_until(Done done, int limit_ms = 2000) {
    int ms = 0;
    for (; ms < limit_ms && !done(); ++ms) {
      clock.advance_ms(1);
      turn();
    }
    return ms;
  }

  Answer run(boost::asio::awaitable<Answer> op) {
    auto out = spawn(std::move(op));
    advance_until([&] { return out->has_value(); });
    EXPECT_TRUE(out->has_value()) << "command did not answer";
    return out->value_or(Answer{});
  }

  std::vector<platform::Json> events(std::string_view name) const {
    std::vector<platform::Json> out;
    for (const auto& [n, p] : shell.broadcasts())
      if (n == name) out.push_back(p);
    return out;
  }

  platform::sim::SimShell shell;
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  Screens screens;
  ShellOverlay overlay{shell, clock};
  platform::sim::SimWindow* window = nullptr;
};

TEST_F(ShellOverlayTest, ShowPlacesUnderThePointerSizesAndShowsAClickThroughPanel) {
  screens.pointer_screen = Rect{1440, 0, 1920, 1080};
  (void)window->set_size(300, 300);
  ASSERT_TRUE(run(overlay.show_overlay()));
  ASSERT_TRUE(window->position());
  EXPECT_DOUBLE_EQ(window->position()->first, 2040);
  EXPECT_DOUBLE_EQ(window->position()->second, 762.4);
  EXPECT_EQ(window->size(), (std::pair<double, double>{720, 160}));
  EXPECT_TRUE(window->is_visible());
  EXPECT_TRUE(window->is_panel());
  EXPECT_TRUE(window->click_through());
  EXPECT_FALSE(window->focused());

  // A second show runs the panel path again and still places the window.
  screens.pointer_screen = Rect{0, 0, 1440, 900};
  ASSERT_TRUE(run(overlay.show_overlay()));
  EXPECT_EQ(window->panel_runs(), 2);
  EXPECT_EQ(window->position(), (std::pair<double, double>{360, 622}));
}

TEST_F(ShellOverlayTest, ShowWithoutPointerScreenUsesTheWindowsMonitorAndItsOrigin) {
  window->set_monitor(MonitorInfo{2880, 0, 2880, 1800, 2});
  ASSERT_TRUE(run(overlay.show_overlay()));
  EXPECT_EQ(window->position(), (std::pair<double, double>{1440 + 360, 622}));

  // Nothing known: the window stays where it was, and is still shown.
  (void)window->set_position(5, 6);
  (void)window->hide();
  window->set_monitor(std::nullopt);
  ASSERT_TRUE(run(overlay.show_overlay()));
  EXPECT_EQ(window->position(), (std::pair<double, double>{5, 6}));
  EXPECT_TRUE(window->is_visible());
}

TEST_F(ShellOverlayTest, InteractiveAfterAShowWinsAndFalseMakesItClickThroughAgain) {
  test::LogCapture logs;
  auto shown = spawn(overlay.ensure_overlay_visible());
  advance_until([&] { return shown->has_value(); });
  ASSERT_TRUE(shown->has_value() && **shown);
  // The page asks for clicks right after its show: both were posted, in order.
  auto again = spawn(overlay.ensure_overlay_visible());
  overlay.set_overlay_interactive(true);
  advance_until([&] { return again->has_value(); });
  turn();
  EXPECT_TRUE(window->is_visible());
  EXPECT_FALSE(window->click_through());
  EXPECT_TRUE(logs.has(log::Level::Info, "overlay setIgnoresMouseEvents: false"));

  overlay.set_overlay_interactive(false);
  turn();
  EXPECT_TRUE(window->click_through());
}

TEST_F(ShellOverlayTest, StartUpPreparesThePanelHidden) {
  overlay.prepare_panel(*window);
  EXPECT_TRUE(window->is_panel());
  EXPECT_TRUE(window->click_through());
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(window->raise_count(), 0);
}

// The copy cards ask for their own window to cover the monitor under the
// pointer; the answer comes back on the main thread.
TEST_F(ShellOverlayTest, ThePageSizesMovesAndHidesItsOwnWindowOnThePointersMonitor) {
  platform::WindowSpec main_spec;
  main_spec.label = "main";
  main_spec.visible = false;
  ASSERT_TRUE(shell.create_window(main_spec));
  window->set_monitor(MonitorInfo{2880, 0, 3840, 2160, 2});
  screens.pointer_screen = Rect{1440, 0, 1920, 1080};
  (void)window->set_position(1640, 700);
  (void)window->show();
  auto ask = [&](std::string window_label, std::string cmd, platform::Json args) {
    std::optional<std::expected<platform::PageAnswer, std::string>> out;
    serve_overlay_page_window(shell, overlay, io.get_executor(), {std::move(window_label), std::move(cmd), args},
                              [&](std::expected<platform::PageAnswer, std::string> r) { out = std::move(r); });
    advance_until([&] { return out.has_value(); });
    EXPECT_TRUE(out.has_value()) << "no answer";
    return out.value_or(std::unexpected("no answer"));
  };
  ASSERT_TRUE(ask("overlay", "shell:window_set_size", {{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(window->size(), (std::pair<double, double>{1920, 1080}));
  ASSERT_TRUE(ask("overlay", "shell:window_set_position", {{"x", 1440}, {"y", 0}}));
  EXPECT_EQ(window->position(), (std::pair<double, double>{1440, 0}));
  // Past the monitor's edge: kept on it, never larger than it.
  ASSERT_TRUE(ask("overlay", "shell:window_set_size", {{"width", 9000}, {"height", 9000}}));
  EXPECT_EQ(window->size(), (std::pair<double, double>{1920, 1080}));
  EXPECT_EQ(window->position(), (std::pair<double, double>{1440, 0}));

  for (const auto& [cmd, args] : std::vector<std::pair<std::string, platform::Json>>{
           {"shell:window_set_size", {{"width", "1920"}, {"height", 1080}}},
           {"shell:window_set_size", {{"width", 0}, {"height", 1080}}},
           {"shell:window_set_position", {{"x", 1}}},
           {"shell:window_show", platform::Json::object()}}) {
    auto r = ask("overlay", cmd, args);
    EXPECT_FALSE(r) << cmd << " " << args.dump();
  }
  EXPECT_EQ(window->size(), (std::pair<double, double>{1920, 1080}));

  // Never another window: the main page may not use these at all.
  auto refused = ask("main", "shell:window_set_size", {{"width", 10}, {"height", 10}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "shell operation not allowed: window_set_size");
  EXPECT_EQ(shell.sim_window("main")->size(), (std::pair<double, double>{800, 600}));

  ASSERT_TRUE(ask("overlay", "shell:window_hide", platform::Json::object()));
  turn();
  EXPECT_FALSE(window->is_visible());
}

TEST(ShellOverlayWithoutWindow, ShowsFailHideAndInteractiveAreSilent) {
  platform::sim::SimShell shell;
  ASSERT_TRUE(shell.start({}, {}));
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  ShellOverlay overlay(shell, clock);
  auto answer = [&](boost::asio::awaitable<Answer> op) {
    std::optional<Answer> out;
    boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr, Answer a) { out = std::move(a); });
    for (int i = 0; i < 100 && !out; ++i) {
      io.restart();
      io.poll();
      shell.run_pending();
      io.restart();
      io.poll();
      clock.advance_ms(1);
    }
    return out.value_or(Answer{});
  };
  EXPECT_EQ(answer(overlay.show_overlay()).error(), "Overlay window not found (should be pre-created)");
  EXPECT_EQ(answer(overlay.ensure_overlay_visible()).error(), "Overlay window not found");
  EXPECT_EQ(answer(overlay.fly_overlay_to_cursor()).error(), "Overlay window not found");
  overlay.hide_overlay();
  overlay.set_overlay_interactive(true);
  shell.run_pending();
  EXPECT_TRUE(shell.broadcasts().empty());
}

// ---- Fly to the caret ----

class FlyTest : public ShellOverlayTest {
 protected:
  void SetUp() override {
    ShellOverlayTest::SetUp();
    (void)window->set_position(360, 622);
    (void)window->show();
    screens.caret = Point{900, 300};
  }
  Point start{360, 622};
  Point target{900 - 360, 300 - 80};
};

TEST_F(FlyTest, TwentyEightFramesToTheCaretFadingOutThenHiddenAtTheDefaultSize) {
  test::LogCapture logs;
  const std::size_t moves_before = window->moves().size();
  auto out = spawn(overlay.fly_overlay_to_cursor());
  (void)window->set_size(1440, 900);  // resized meanwhile (a copy card cover)
  const int ms = advance_until([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value() && **out);
  // 28 frames of 16 ms and the final 32 ms pause.
  EXPECT_EQ(ms, 28 * 16 + 32);

  const auto start_events = events("overlay_fly_start");
  ASSERT_EQ(start_events.size(), 1u);
  EXPECT_EQ(start_events[0], (platform::Json{{"duration_ms", 448}}));
  EXPECT_TRUE(start_events[0]["duration_ms"].is_number_integer());
  const auto opacity = events("overlay_opacity");
  ASSERT_EQ(opacity.size(), 29u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(opacity[i].get<double>(), 1.0) << "frame " << i + 1;
  EXPECT_LT(opacity[8].get<double>(), 1.0);
  EXPECT_EQ(opacity[27].get<double>(), 0.0);
  EXPECT_EQ(opacity[28].get<double>(), 0.0);

  const std::vector<std::pair<double, double>> moves(window->moves().begin() + moves_before, window->moves().end());
  ASSERT_EQ(moves.size(), 28u);
  for (int i = 1; i <= 28; ++i) {
    const auto f = overlay::fly_frame(i, start, target);
    EXPECT_EQ(moves[i - 1], (std::pair<double, double>{f.position.x, f.position.y})) << "frame " << i;
  }
  EXPECT_EQ(moves.back(), (std::pair<double, double>{target.x, target.y}));
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(window->size(), (std::pair<double, double>{720, 160}));
  EXPECT_TRUE(logs.contains("Overlay fly: start=(360.0, 622.0) target=(540.0, 220.0) caret=(900.0, 300.0)"));
  EXPECT_TRUE(logs.contains("Overlay fly complete → caret (900.0, 300.0)"));
}

TEST_F(FlyTest, WithoutACaretFliesToThePointersScreenElseToTheFixedPoint) {
  screens.caret.reset();
  screens.pointer_screen = Rect{1440, 0, 1920, 1080};
  ASSERT_TRUE(run(overlay.fly_overlay_to_cursor()));
  EXPECT_EQ(window->moves().back(), (std::pair<double, double>{2400 - 360, 594 - 80}));

  test::LogCapture logs;
  screens.pointer_screen.reset();
  (void)window->show();
  ASSERT_TRUE(run(overlay.fly_overlay_to_cursor()));
  EXPECT_EQ(window->moves().back(), (std::pair<double, double>{640 - 360, 400 - 80}));
  EXPECT_TRUE(logs.has(log::Level::Warn, "Could not get cursor position — falling back to screen center"));
}

TEST_F(FlyTest, AnUnreadablePositionFailsBeforeAnyEvent) {
  window->lose_frame(true);
  const auto r = run(overlay.fly_overlay_to_cursor());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to get overlay position: "));
  EXPECT_TRUE(shell.broadcasts().empty());
  EXPECT_TRUE(window->is_visible());
}

TEST_F(FlyTest, ANewerShowStopsTheFlightWhereItIsAndKeepsTheOverlayUp) {
  auto out = spawn(overlay.fly_overlay_to_cursor());
  advance_until([&] { return events("overlay_opacity").size() >= 5; });
  overlay.raise_overlay();  // the next recording starts
  const auto moves_at_show = window->moves().size();
  advance_until([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value() && **out);
  advance_until([] { return false; }, 100);
  EXPECT_LE(window->moves().size(), moves_at_show + 1);  // at most the frame already posted
  EXPECT_LT(window->moves().size(), 1 + 28u);
  EXPECT_TRUE(window->is_visible());
  EXPECT_LT(events("overlay_opacity").size(), 29u);
}

TEST_F(FlyTest, NeverDismissesAShownCopyFallback) {
  // The fallback arrives during the flight: the overlay stays up where it is.
  auto out = spawn(overlay.fly_overlay_to_cursor());
  advance_until([&] { return events("overlay_opacity").size() >= 3; });
  shell.emit_all("text_copy_fallback", platform::Json{{"text", "kept"}});
  const auto moves_at_fallback = window->moves().size();
  advance_until([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value() && **out);
  EXPECT_LE(window->moves().size(), moves_at_fallback + 1);
  EXPECT_TRUE(window->is_visible());

  // While it is shown a new flight does not start at all.
  const auto moves_before = window->moves().size();
  const auto starts_before = events("overlay_fly_start").size();
  ASSERT_TRUE(run(overlay.fly_overlay_to_cursor()));
  EXPECT_EQ(window->moves().size(), moves_before);
  EXPECT_EQ(events("overlay_fly_start").size(), starts_before);
  EXPECT_TRUE(window->is_visible());

  // Once the page has put the fallback away, flights run again.
  overlay.set_overlay_interactive(false);
  ASSERT_TRUE(run(overlay.fly_overlay_to_cursor()));
  EXPECT_FALSE(window->is_visible());
}

}  // namespace
}  // namespace qv::app
