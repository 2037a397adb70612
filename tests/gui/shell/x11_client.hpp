// Small X11 client actions for GUI tests (kept apart: Xlib's macros clash with gtest).
#pragma once

namespace qv::gui {
// Sends WM_DELETE_WINDOW, as a window manager does for the close button.
bool request_close(unsigned long window);
// Grabs a key combination on the root window from a separate connection and
// keeps it until release_foreign_grab; returns false when it could not.
bool grab_as_other_client(unsigned keysym, unsigned modifiers);
void release_foreign_grab();
}  // namespace qv::gui
