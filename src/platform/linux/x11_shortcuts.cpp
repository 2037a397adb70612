#include "platform/linux/x11_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's `Status` macro would replace the shell's result type below.
#undef Status

#include <array>
#include <map>
#include <string>

namespace qv::platform::gtk {
namespace {

KeySym keysym_for(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key")) return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit")) return XK_0 + (code[5] - '0');
  if (code.size() == 7 && code.starts_with("Numpad")) return XK_KP_0 + (code[6] - '0');
  if (code.size() >= 2 && code[0] == 'F' && code.size() <= 3) {
    int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  static const std::map<std::string, KeySym> kNamed{
      {"Space", XK_space},          {"Enter", XK_Return},        {"Escape", XK_Escape},
      {"Tab", XK_Tab},              {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"CapsLock", XK_Caps_Lock},   {"PageUp", XK_Prior},        {"PageDown", XK_Next},
      {"Home", XK_Home},            {"End", XK_End},             {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},       {"ArrowLeft", XK_Left},      {"ArrowRight", XK_Right},
      {"Backquote", XK_grave},      {"Minus", XK_minus},         {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright}, {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},  {"Quote", XK_apostrophe},    {"Comma", XK_comma},
      {"Period", XK_period},        {"Slash", XK_slash},
  };
  auto it = kNamed.find(code);
  return it == kNamed.end() ? NoSymbol : it->second;
}

unsigned x_modifiers(std::uint8_t m) {
  unsigned out = 0;
  if (m & kSuper) out |= Mod4Mask;
  if (m & kControl) out |= ControlMask;
  if (m & kAlt) out |= Mod1Mask;
  if (m & kShift) out |= ShiftMask;
  return out;
}

// Lock and NumLock must not defeat the grab.
constexpr std::array<unsigned, 4> kVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(d);
}

GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xev);
  auto* self = static_cast<X11Shortcuts*>(data);
  if (e->type == KeyPress || e->type == KeyRelease) {
    self->on_key(e->xkey.keycode, e->xkey.state, e->type == KeyPress);
  } else if ((e->type == FocusIn || e->type == FocusOut) && e->xfocus.mode == NotifyUngrab &&
             e->xfocus.window == DefaultRootWindow(e->xfocus.display)) {
    // The keyboard grab a held shortcut made has ended without its key's
    // release reaching us (taken over, or broken by the server).
    self->on_grab_lost();
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

X11Shortcuts::~X11Shortcuts() {
  if (started_) gdk_window_remove_filter(nullptr, filter, this);
}

void X11Shortcuts::start(Handler handler) {
  handler_ = std::move(handler);
  if (started_) return;
  started_ = true;
  if (Display* d = x_display()) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    // The root's focus notices tell when the grab of a held shortcut ends.
    const ::Window root = DefaultRootWindow(d);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, root, &attrs)) XSelectInput(d, root, attrs.your_event_mask | FocusChangeMask);
  }
  gdk_window_add_filter(nullptr, filter, this);
}

Status X11Shortcuts::register_shortcut(const Shortcut& s) {
  if (is_registered(s)) return std::unexpected("shortcut already registered: " + s.describe());
  Display* d = x_display();
  if (!d) return std::unexpected("global shortcuts need an X11 display (Wayland is not supported)");
  KeySym sym = keysym_for(s.code);
  KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (keycode == 0) return std::unexpected("no key code for " + s.code + " on this keyboard");
  Grab g{s, keycode, x_modifiers(s.modifiers)};
  ::Window root = DefaultRootWindow(d);
  GdkDisplay* gd = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : kVariants) XGrabKey(d, keycode, g.modifiers | v, root, False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  if (gdk_x11_display_error_trap_pop(gd) != 0) {
    // BadAccess: another client holds the combination. Drop the variants we got.
    ungrab(g);
    return std::unexpected("combination grabbed by another client: " + s.describe());
  }
  grabs_.push_back(g);
  return {};
}

void X11Shortcuts::ungrab(const Grab& g) {
  Display* d = x_display();
  if (!d) return;
  GdkDisplay* gd = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : kVariants) XUngrabKey(d, g.keycode, g.modifiers | v, DefaultRootWindow(d));
  XSync(d, False);
  gdk_x11_display_error_trap_pop_ignored(gd);
}

Status X11Shortcuts::unregister_all() {
  for (const auto& g : grabs_) ungrab(g);
  grabs_.clear();
  return {};
}

bool X11Shortcuts::is_registered(const Shortcut& s) const {
  for (const auto& g : grabs_)
    if (g.shortcut == s) return true;
  return false;
}

void X11Shortcuts::on_key(unsigned keycode, unsigned state, bool press) {
  if (!press) {
    // Shortcuts may share a key with different modifiers: let go of the one held.
    for (auto& g : grabs_) {
      if (g.keycode != keycode || !g.held) continue;
      g.held = false;
      if (handler_) handler_(g.shortcut, ShortcutState::Released);
    }
    return;
  }
  for (auto& g : grabs_) {
    if (g.keycode != keycode || (state & kRelevant) != g.modifiers) continue;
    // With detectable auto-repeat a held key repeats presses only: one hold, one press.
    if (g.held) return;
    g.held = true;
    if (handler_) handler_(g.shortcut, ShortcutState::Pressed);
    return;
  }
}

void X11Shortcuts::on_grab_lost() {
  for (auto& g : grabs_) {
    if (!g.held) continue;
    g.held = false;
    if (handler_) handler_(g.shortcut, ShortcutState::Released);
  }
}

}  // namespace qv::platform::gtk
