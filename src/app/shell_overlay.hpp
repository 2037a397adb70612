// The recording overlay on the desktop shell's "overlay" window: the session's
// overlay port and the overlay commands of the pages (show, ensure visible,
// hide, interactive, fly to the caret).
//
// Threading: construct on the main thread (it listens to the shell's events
// there). Every other member may be called from any thread but the main
// thread: window work is posted to the main thread and runs there in posting
// order; the commands that need an answer from the window (does it exist,
// where is it) wait for it asynchronously, for at most `query_limit`, without
// holding the caller's thread, and count a missing answer as no window.
//
// Lifetime: `shell` and `clock` must outlive this object and every task it
// posted.
//
// Animation: a fly to the caret runs on `clock` (virtual in tests). It stops
// where it is, without hiding the window, when a newer show happens (a
// recording's show or raise, `show_overlay`, `ensure_overlay_visible`) or a
// copy fallback is on the overlay; it does not start while one is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "overlay/overlay_geometry.hpp"
#include "platform/shell.hpp"
#include "runtime/clock.hpp"
#include "session/recording_ports.hpp"

namespace qv::app {

class ShellOverlay final : public session::OverlayPort {
 public:
  // Success, or the command's error text.
  using Answer = std::expected<void, std::string>;

  ShellOverlay(platform::Shell& shell, runtime::Clock& clock,
               std::chrono::milliseconds query_limit = std::chrono::seconds(1));

  // ---- The session's port ----
  void move_logical(double x, double y) override;
  void reset_overlay_size() override;
  // The panel path with the window shown and raised (first recording).
  void show_overlay_native() override;
  // Raises the panel without activating it; a failure falls back to a plain show.
  void raise_overlay() override;
  void hide() override;
  boost::asio::awaitable<std::optional<platform::Rect>> monitor_logical_frame() override;
  boost::asio::awaitable<std::optional<platform::Point>> centre_logical() override;

  // ---- Start-up ----
  // Main thread. The panel path without showing: the window stays hidden.
  void prepare_panel(platform::Window& overlay);
  // Where the pointer's screen and the caret are asked; until one is
  // attached (or with none) both count as unknown. `desktop` must outlive
  // every command that runs while it is attached.
  void attach_desktop(session::DesktopPort* desktop) { desktop_.store(desktop); }

  // ---- Commands ----
  // Places the overlay under the pointer (else on its own monitor), sets its
  // size and shows it as a panel. Error: "Overlay window not found (should
  // be pre-created)".
  boost::asio::awaitable<Answer> show_overlay();
  // The panel path with showing, no placement. Error: "Overlay window not found".
  boost::asio::awaitable<Answer> ensure_overlay_visible();
  // Posts the hide; no window is no error. Returns at once.
  void hide_overlay();
  // Posts whether the overlay takes mouse events; no window changes nothing.
  // Returns at once, before the change is made.
  void set_overlay_interactive(bool interactive);
  // Moves the overlay to the caret in 28 frames of 16 ms while fading it
  // out, then hides it and resets its size; answers when done (about
  // 480 ms). Errors: "Overlay window not found", "Failed to get overlay
  // position: {}".
  boost::asio::awaitable<Answer> fly_overlay_to_cursor();

  // ---- The overlay page's own window ----
  // Sizes or moves the overlay as its page asks, kept on the monitor under
  // the pointer (else the window's own monitor). Errors: "Overlay window not
  // found", "Overlay monitor unknown", the request's error.
  boost::asio::awaitable<Answer> place_for_page(overlay::PageWindowRequest request);

 private:
  struct Origin;
  // Marks a show: a running fly stops.
  void count_show() { shows_.fetch_add(1); }
  bool fly_interrupted(std::uint64_t shows) const { return shows_.load() != shows || copy_fallback_.load(); }
  // Posts `fn(window)` to the main thread; a failure is logged as `what`.
  template <class Fn>
  void tell(std::string_view what, Fn fn);
  boost::asio::awaitable<bool> window_exists();
  boost::asio::awaitable<std::optional<platform::Rect>> pointer_screen();
  boost::asio::awaitable<std::optional<platform::Point>> caret_point();
  void run_panel_path(bool show);
  void emit(std::string event, platform::Json payload);
  boost::asio::awaitable<bool> fly_frames(std::uint64_t shows, platform::Point start, platform::Point target);

  platform::Shell& shell_;
  runtime::Clock& clock_;
  std::chrono::milliseconds query_limit_;
  std::atomic<session::DesktopPort*> desktop_{nullptr};
  std::atomic<std::uint64_t> shows_{0};
  // A copy fallback is on the overlay: from its event until the overlay is
  // hidden, made click-through again or shown for something else.
  std::atomic<bool> copy_fallback_{false};
};

}  // namespace qv::app
