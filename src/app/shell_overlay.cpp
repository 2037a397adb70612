#include "app/shell_overlay.hpp"

#include <memory>

#include "app/overlay_window.hpp"
#include "app/window_labels.hpp"
#include "core/log/log.hpp"
#include "runtime/one_shot.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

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

template <class Fn>
void tell(platform::Shell& shell, std::string_view what, Fn fn) {
  shell.post([&shell, what, fn = std::move(fn)] {
    platform::Window* w = shell.window(kOverlayWindow);
    if (!w) return;
    if (auto r = fn(*w); !r) QV_WARN(kTarget, "Overlay {} failed: {}", what, r.error());
  });
}

}  // namespace

boost::asio::awaitable<std::optional<platform::Size>> ShellOverlay::monitor_logical_size() {
  auto m = co_await ask<std::optional<platform::MonitorInfo>>(shell_, clock_, query_limit_,
                                                               [](platform::Window& w) { return w.current_monitor(); });
  if (!m || !*m) co_return std::nullopt;
  const double s = (*m)->scale > 0 ? (*m)->scale : 1.0;
  co_return platform::Size{(*m)->width / s, (*m)->height / s};
}

void ShellOverlay::move_logical(double x, double y) {
  tell(shell_, "move", [x, y](platform::Window& w) { return w.set_position(x, y); });
}

void ShellOverlay::reset_overlay_size() {
  tell(shell_, "resize", [](platform::Window& w) { return w.set_size(kOverlayWidth, kOverlayHeight); });
}

// The window is built not to take focus, so showing it is all the native
// panel step needs here.
void ShellOverlay::show_overlay_native() {
  tell(shell_, "show", [](platform::Window& w) { return w.show(); });
}

void ShellOverlay::raise_overlay() {
  tell(shell_, "show", [](platform::Window& w) {
    auto r = w.show();
    if (r) return r;
    QV_WARN(kTarget, "show_overlay_fast failed ({}), falling back", r.error());
    return w.show();
  });
}

void ShellOverlay::hide() {
  tell(shell_, "hide", [](platform::Window& w) { return w.hide(); });
}

boost::asio::awaitable<std::optional<platform::Point>> ShellOverlay::centre_logical() {
  auto c = co_await ask<std::optional<platform::Point>>(shell_, clock_, query_limit_, [](platform::Window& w) {
    auto frame = w.outer_frame();
    return frame ? std::optional<platform::Point>(overlay_centre(*frame, w.current_monitor())) : std::nullopt;
  });
  co_return c ? *c : std::nullopt;
}

}  // namespace qv::app
