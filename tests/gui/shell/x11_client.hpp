// Small X11 client actions for GUI tests (kept apart: Xlib's macros clash with gtest).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv::gui {

inline constexpr unsigned kShiftMask = 1u << 0;
inline constexpr unsigned kControlMask = 1u << 2;
inline constexpr unsigned kMod1Mask = 1u << 3;

// Sends WM_DELETE_WINDOW, as a window manager does for the close button.
bool request_close(unsigned long window);
// Grabs a key (keysym name) with modifiers on the root window from a separate
// connection and keeps it until release_foreign_grab.
bool grab_as_other_client(const std::string& key, unsigned modifiers);
void release_foreign_grab();
// Ends the keyboard grab this process's GDK display holds (as the server does
// when a grab is broken), without any key being released.
bool end_own_keyboard_grab();
// A bare window of this process (no _NET_WM_PID), mapped and made the active
// window; false when the window manager did not activate it. Closed again by
// close_bare_window.
bool open_bare_active_window();
void close_bare_window();
// Synthesizes key presses and releases (keysym name, down) through XTest.
bool fake_keys(const std::vector<std::pair<std::string, bool>>& keys);

}  // namespace qv::gui
