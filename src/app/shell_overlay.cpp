#include "app/shell_overlay.hpp"

#include <future>
#include <memory>

#include "app/overlay_window.hpp"
#include "app/window_labels.hpp"
#include "core/log/log.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

// Runs `fn` with the overlay window on the main thread; none when the answer
// does not come within `limit` (the task may still run later).
template <class T, class Fn>
std::optional<T> ask(platform::Shell& shell, std::chrono::milliseconds limit, Fn fn) {
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto answer = promise->get_future();
  shell.post([&shell, promise, fn = std::move(fn)] {
    platform::Window* w = shell.window(kOverlayWindow);
    promise->set_value(w ? std::optional<T>(fn(*w)) : std::nullopt);
  });
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the task was dropped unrun (the loop ended)
    return std::nullopt;
  }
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

bool ShellOverlay::exists() {
  return ask<bool>(shell_, query_limit_, [](platform::Window&) { return true; }).value_or(false);
}

std::optional<platform::Size> ShellOverlay::monitor_logical_size() {
  auto m = ask<std::optional<platform::MonitorInfo>>(shell_, query_limit_,
                                                     [](platform::Window& w) { return w.current_monitor(); });
  if (!m || !*m) return std::nullopt;
  const double s = (*m)->scale > 0 ? (*m)->scale : 1.0;
  return platform::Size{(*m)->width / s, (*m)->height / s};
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

Result<void> ShellOverlay::raise_overlay() {
  auto r = ask<platform::Status>(shell_, query_limit_, [](platform::Window& w) { return w.show(); });
  if (!r) return std::unexpected(AppError::system("overlay window not available"));
  if (!*r) return std::unexpected(AppError::system(r->error()));
  return {};
}

void ShellOverlay::plain_show() {
  tell(shell_, "show", [](platform::Window& w) { return w.show(); });
}

void ShellOverlay::hide() {
  tell(shell_, "hide", [](platform::Window& w) { return w.hide(); });
}

std::optional<platform::Point> ShellOverlay::centre_logical() {
  auto c = ask<std::optional<platform::Point>>(shell_, query_limit_, [](platform::Window& w) {
    auto frame = w.outer_frame();
    return frame ? std::optional<platform::Point>(overlay_centre(*frame, w.current_monitor())) : std::nullopt;
  });
  return c ? *c : std::nullopt;
}

}  // namespace qv::app
