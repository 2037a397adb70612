#include "app/shell_overlay.hpp"

#include <memory>

#include "app/overlay_window.hpp"
#include "app/window_labels.hpp"
#include "core/log/log.hpp"
#include "overlay/overlay_geometry.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";
constexpr std::string_view kCopyFallbackEvent = "text_copy_fallback";

// Closes the slot when the posted task is dropped unrun (the loop ended), so
// the waiter never waits for an answer that cannot come.
template <class T>
struct Answer {
  runtime::OneShot<std::optional<T>> slot;
  ~Answer() { slot.close(); }
};

// Runs `fn` with the overlay window on the main thread and waits for its
// answer without holding the caller's thread; none when there is no window
// or the answer does not come within `limit`.
template <class T, class Fn>
boost::asio::awaitable<std::optional<T>> ask(platform::Shell& shell, runtime::Clock& clock,
                                             std::chrono::milliseconds limit, Fn fn) {
  auto answer = std::make_shared<Answer<T>>();
  runtime::OneShot<std::optional<T>> slot = answer->slot;
  shell.post([&shell, answer, fn = std::move(fn)] {
    platform::Window* w = shell.window(kOverlayWindow);
    answer->slot.set(w ? std::optional<T>(fn(*w)) : std::nullopt);
  });
  answer.reset();
  auto r = co_await slot.async_wait_for(clock, limit);
  co_return r ? std::move(*r) : std::nullopt;
}

std::string point_text(platform::Point p) { return fmt::format("({:.1f}, {:.1f})", p.x, p.y); }

}  // namespace

// Where the window is, in pixels, and the monitor that scales them.
struct ShellOverlay::Origin {
  std::optional<platform::Rect> frame;
  std::optional<platform::MonitorInfo> monitor;
};

ShellOverlay::ShellOverlay(platform::Shell& shell, runtime::Clock& clock, std::chrono::milliseconds query_limit)
    : shell_(shell), clock_(clock), query_limit_(query_limit) {
  shell_.listen(std::string(kCopyFallbackEvent), [this](const platform::Json&) { copy_fallback_.store(true); });
}

template <class Fn>
void ShellOverlay::tell(std::string_view what, Fn fn) {
  shell_.post([this, what, fn = std::move(fn)] {
    platform::Window* w = shell_.window(kOverlayWindow);
    if (!w) return;
    if (auto r = fn(*w); !r) QV_WARN(kTarget, "Overlay {} failed: {}", what, r.error());
  });
}

void ShellOverlay::emit(std::string event, platform::Json payload) {
  shell_.post([this, event = std::move(event), payload = std::move(payload)] { shell_.emit_all(event, payload); });
}

boost::asio::awaitable<bool> ShellOverlay::window_exists() {
  auto found = co_await ask<bool>(shell_, clock_, query_limit_, [](platform::Window&) { return true; });
  co_return found.has_value();
}

// ---- The session's port ----

boost::asio::awaitable<std::optional<platform::Rect>> ShellOverlay::monitor_logical_frame() {
  auto m = co_await ask<std::optional<platform::MonitorInfo>>(shell_, clock_, query_limit_,
                                                               [](platform::Window& w) { return w.current_monitor(); });
  if (!m || !*m) co_return std::nullopt;
  co_return overlay::monitor_logical_frame(**m);
}

void ShellOverlay::move_logical(double x, double y) {
  tell("move", [x, y](platform::Window& w) { return w.set_position(x, y); });
}

void ShellOverlay::reset_overlay_size() {
  tell("resize", [](platform::Window& w) { return w.set_size(overlay::kOverlayWidth, overlay::kOverlayHeight); });
}

void ShellOverlay::show_overlay_native() {
  count_show();
  copy_fallback_.store(false);
  run_panel_path(true);
}

void ShellOverlay::raise_overlay() {
  count_show();
  copy_fallback_.store(false);
  tell("show", [](platform::Window& w) {
    auto r = w.raise();
    if (r) return r;
    QV_WARN(kTarget, "show_overlay_fast failed ({}), falling back", r.error());
    return w.show();
  });
}

void ShellOverlay::hide() {
  copy_fallback_.store(false);
  tell("hide", [](platform::Window& w) { return w.hide(); });
}

boost::asio::awaitable<std::optional<platform::Point>> ShellOverlay::centre_logical() {
  auto c = co_await ask<std::optional<platform::Point>>(shell_, clock_, query_limit_, [](platform::Window& w) {
    auto frame = w.outer_frame();
    return frame ? std::optional<platform::Point>(overlay_centre(*frame, w.current_monitor())) : std::nullopt;
  });
  co_return c ? *c : std::nullopt;
}

// ---- The panel ----

void ShellOverlay::prepare_panel(platform::Window& overlay) {
  if (auto r = overlay.make_panel(false); !r) {
    QV_WARN(kTarget, "Overlay panel setup failed: {}", r.error());
    return;
  }
  QV_INFO(kTarget, "Overlay panel ready, not shown (startup pre-init)");
}

// The panel settings are applied again on every show; when that fails the
// window is still shown the plain way.
void ShellOverlay::run_panel_path(bool show) {
  shell_.post([this, show] {
    platform::Window* w = shell_.window(kOverlayWindow);
    if (!w) return;
    if (auto r = w->make_panel(show); !r) {
      QV_WARN(kTarget, "Overlay panel setup failed ({}), showing the window the plain way", r.error());
      if (show) (void)w->show();
      return;
    }
    QV_INFO(kTarget, "Overlay panel: window={}, visible={}, show={}", w->label(), w->is_visible(), show);
  });
}

// ---- Commands ----

boost::asio::awaitable<std::optional<platform::Rect>> ShellOverlay::pointer_screen() {
  session::DesktopPort* desktop = desktop_.load();
  if (!desktop) co_return std::nullopt;
  auto frame = co_await desktop->get_cursor_screen_frame();
  co_return frame;
}

boost::asio::awaitable<std::optional<platform::Point>> ShellOverlay::caret_point() {
  session::DesktopPort* desktop = desktop_.load();
  if (!desktop) co_return std::nullopt;
  auto caret = co_await desktop->get_focused_element_position();
  co_return caret;
}

boost::asio::awaitable<ShellOverlay::Answer> ShellOverlay::show_overlay() {
  count_show();
  copy_fallback_.store(false);
  const bool found = co_await window_exists();
  if (!found) co_return std::unexpected("Overlay window not found (should be pre-created)");
  const auto screen = co_await pointer_screen();
  std::optional<platform::MonitorInfo> monitor;
  if (!screen) {
    auto m = co_await ask<std::optional<platform::MonitorInfo>>(
        shell_, clock_, query_limit_, [](platform::Window& w) { return w.current_monitor(); });
    if (m) monitor = *m;
  }
  if (const auto at = overlay::overlay_placement(screen, monitor)) move_logical(at->x, at->y);
  reset_overlay_size();
  run_panel_path(true);
  QV_INFO(kTarget, "Overlay window shown (macOS fullscreen-aware)");
  co_return Answer{};
}

boost::asio::awaitable<ShellOverlay::Answer> ShellOverlay::ensure_overlay_visible() {
  count_show();
  const bool found = co_await window_exists();
  if (!found) co_return std::unexpected("Overlay window not found");
  run_panel_path(true);
  co_return Answer{};
}

void ShellOverlay::hide_overlay() { hide(); }

void ShellOverlay::set_overlay_interactive(bool interactive) {
  if (!interactive) copy_fallback_.store(false);
  tell("interactive", [interactive](platform::Window& w) {
    QV_INFO(kTarget, "overlay setIgnoresMouseEvents: {}", !interactive);
    return w.set_click_through(!interactive);
  });
}

boost::asio::awaitable<ShellOverlay::Answer> ShellOverlay::fly_overlay_to_cursor() {
  const auto shows = shows_.load();
  const bool found = co_await window_exists();
  if (!found) co_return std::unexpected("Overlay window not found");
  const auto caret_pos = co_await caret_point();
  std::optional<platform::Rect> screen;
  if (!caret_pos) screen = co_await pointer_screen();
  const auto caret = overlay::fly_caret(caret_pos, screen);
  if (caret.guessed) QV_WARN(kTarget, "Could not get cursor position — falling back to screen center");
  const auto origin = co_await ask<Origin>(shell_, clock_, query_limit_, [](platform::Window& w) {
    return Origin{w.outer_frame(), w.current_monitor()};
  });
  if (!origin) co_return std::unexpected("Overlay window not found");
  if (!origin->frame) co_return std::unexpected("Failed to get overlay position: the window has no frame");
  if (fly_interrupted(shows)) {
    QV_INFO(kTarget, "Overlay fly skipped: the overlay was shown again or holds the copy fallback");
    co_return Answer{};
  }
  const auto start = overlay::fly_start({origin->frame->x, origin->frame->y}, origin->monitor);
  const auto target = overlay::fly_target(caret.point);
  QV_INFO(kTarget, "Overlay fly: start={} target={} caret={}", point_text(start), point_text(target),
          point_text(caret.point));
  emit("overlay_fly_start", platform::Json{{"duration_ms", overlay::kFlyDurationMs}});
  const bool landed = co_await fly_frames(shows, start, target);
  if (!landed) co_return Answer{};
  // Neither hidden nor resized when a show or a copy fallback came meanwhile.
  shell_.post([this, shows] {
    platform::Window* w = shell_.window(kOverlayWindow);
    if (!w || fly_interrupted(shows)) return;
    (void)w->hide();
    (void)w->set_size(overlay::kOverlayWidth, overlay::kOverlayHeight);
  });
  QV_INFO(kTarget, "Overlay fly complete → caret {}", point_text(caret.point));
  co_return Answer{};
}

boost::asio::awaitable<ShellOverlay::Answer> ShellOverlay::place_for_page(overlay::PageWindowRequest request) {
  const auto screen = co_await pointer_screen();
  auto placed = co_await ask<Answer>(shell_, clock_, query_limit_, [screen, request](platform::Window& w) -> Answer {
    const auto monitor = w.current_monitor();
    const auto area = screen ? screen : monitor ? std::optional(overlay::monitor_logical_frame(*monitor)) : std::nullopt;
    if (!area) return std::unexpected("Overlay monitor unknown");
    std::optional<platform::Rect> current;
    if (const auto px = w.outer_frame()) {
      const double scale = monitor && monitor->scale > 0 ? monitor->scale : 1.0;
      current = platform::Rect{px->x / scale, px->y / scale, px->width / scale, px->height / scale};
    }
    const auto frame = overlay::page_window_frame(current, request, *area);
    if (!frame) return std::unexpected(frame.error());
    if (request.size)
      if (auto r = w.set_size(frame->width, frame->height); !r) return r;
    return w.set_position(frame->x, frame->y);
  });
  if (!placed) co_return std::unexpected("Overlay window not found");
  co_return *placed;
}

// True when every frame ran and the last pause passed uninterrupted.
boost::asio::awaitable<bool> ShellOverlay::fly_frames(std::uint64_t shows, platform::Point start,
                                                      platform::Point target) {
  for (int i = 1; i <= overlay::kFlyFrames; ++i) {
    if (fly_interrupted(shows)) {
      QV_INFO(kTarget, "Overlay fly stopped at frame {}: the overlay was shown again or holds the copy fallback", i);
      co_return false;
    }
    const auto f = overlay::fly_frame(i, start, target);
    shell_.post([this, f, shows] {
      platform::Window* w = shell_.window(kOverlayWindow);
      if (w && !fly_interrupted(shows)) (void)w->set_position(f.position.x, f.position.y);
      shell_.emit_all("overlay_opacity", platform::Json(f.opacity));
    });
    co_await runtime::async_sleep_for(clock_, overlay::kFlyFrameInterval);
  }
  emit("overlay_opacity", platform::Json(0.0));
  co_await runtime::async_sleep_for(clock_, overlay::kFlyFinalPause);
  co_return !fly_interrupted(shows);
}

}  // namespace qv::app
