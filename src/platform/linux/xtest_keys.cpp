#include "platform/linux/xtest_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "platform/linux/ewmh_frontmost.hpp"
#include "platform/linux/x11_connection.hpp"

namespace qv::platform::linux_backend {
namespace {

// A keycode rebound this soon after its last press may still be waiting in
// the target's queue; wait the rest of this time first.
constexpr int64_t kRebindQuietMs = 250;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

XKeySym keysym_for(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return NoSymbol;
  if (c < 0x100) return static_cast<KeySym>(c);  // Latin-1 keysyms equal the code point
  return static_cast<KeySym>(0x01000000 | c);
}

XTestKeys::XTestKeys() : conn_(std::make_unique<X11Connection>()), x_(*conn_) {
  Display* d = x_.display();
  if (!d) return;
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return;
  int min_kc = 0, max_kc = 0;
  XDisplayKeycodes(d, &min_kc, &max_kc);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &keysyms_per_keycode_);
  if (!map) return;
  // Empty keycodes are free; so are keycodes holding one keysym on every
  // level, the pattern this class binds, which a process that ended without
  // restoring the map leaves behind.
  for (int kc = min_kc; kc <= max_kc; ++kc) {
    const KeySym* syms = map + (kc - min_kc) * keysyms_per_keycode_;
    bool empty = true;
    bool uniform = keysyms_per_keycode_ > 2;
    for (int i = 0; i < keysyms_per_keycode_; ++i) {
      if (syms[i] != NoSymbol) empty = false;
      if (syms[i] != syms[0]) uniform = false;
    }
    if (empty || uniform) spare_.push_back(static_cast<KeyCode>(kc));
  }
  XFree(map);
}

XTestKeys::~XTestKeys() {
  Display* d = x_.display();
  if (!d || bindings_.empty()) return;
  std::vector<KeySym> none(static_cast<std::size_t>(keysyms_per_keycode_), NoSymbol);
  for (const auto& [kc, b] : bindings_) XChangeKeyboardMapping(d, kc, keysyms_per_keycode_, none.data(), 1);
  XSync(d, False);
}

XKeyCode XTestKeys::bind(XKeySym keysym) {
  Display* d = x_.display();
  for (auto& [kc, b] : bindings_) {
    if (b.keysym == keysym) {
      b.last_use = ++use_counter_;
      return kc;
    }
  }
  KeyCode code = 0;
  if (bindings_.size() < spare_.size()) {
    code = spare_[bindings_.size()];
  } else {
    uint64_t oldest = UINT64_MAX;
    for (const auto& [kc, b] : bindings_) {
      if (b.last_use < oldest) {
        oldest = b.last_use;
        code = kc;
      }
    }
    const int64_t wait = bindings_[code].last_press_ms + kRebindQuietMs - now_ms();
    if (wait > 0) {
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
  }
  std::vector<KeySym> syms(static_cast<std::size_t>(keysyms_per_keycode_), keysym);
  XChangeKeyboardMapping(d, code, keysyms_per_keycode_, syms.data(), 1);
  XSync(d, False);
  bindings_[code] = Binding{keysym, ++use_counter_, 0};
  return code;
}

std::vector<XKeyCode> XTestKeys::held_modifiers() {
  Display* d = x_.display();
  std::vector<KeyCode> held;
  char keys[32];
  XQueryKeymap(d, keys);
  XModifierKeymap* mods = XGetModifierMapping(d);
  if (!mods) return held;
  for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
    KeyCode kc = mods->modifiermap[i];
    if (kc && (keys[kc / 8] & (1 << (kc % 8)))) held.push_back(kc);
  }
  XFreeModifiermap(mods);
  return held;
}

bool XTestKeys::unicode_key_down(std::u32string_view chunk) {
  auto lock = x_.lock();
  Display* d = x_.display();
  if (!d || spare_.empty()) return false;
  const auto held = held_modifiers();
  for (KeyCode kc : held) XTestFakeKeyEvent(d, kc, False, CurrentTime);
  // Caps Lock would turn typed letters into capitals: switch it off for the
  // chunk and back on after.
  XkbStateRec xkb_state{};
  const KeyCode caps = XKeysymToKeycode(d, XK_Caps_Lock);
  const bool caps_on = caps && XkbGetState(d, XkbUseCoreKbd, &xkb_state) == Success && (xkb_state.locked_mods & LockMask);
  auto tap = [&](KeyCode kc) {
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
  };
  if (caps_on) tap(caps);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char32_t c : chunk) {
    const KeySym ks = keysym_for(c);
    if (ks == NoSymbol) continue;
    // Characters on the keyboard map (plain or shifted) use their own key;
    // only the rest borrow a spare keycode.
    if (const KeyCode own = XKeysymToKeycode(d, ks); own && bindings_.find(own) == bindings_.end()) {
      const bool plain = XkbKeycodeToKeysym(d, own, 0, 0) == ks;
      const bool shifted = !plain && XkbKeycodeToKeysym(d, own, 0, 1) == ks;
      if (plain || (shifted && shift)) {
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, own, True, CurrentTime);
        XTestFakeKeyEvent(d, own, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        continue;
      }
    }
    const KeyCode kc = bind(ks);
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    bindings_[kc].last_press_ms = now_ms();
  }
  if (caps_on) tap(caps);
  for (KeyCode kc : held) XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XSync(d, False);
  return true;
}

void XTestKeys::paste_key(bool down) {
  auto lock = x_.lock();
  Display* d = x_.display();
  if (!d) return;
  if (down) {
    bool terminal = false;
    if (auto w = x_.active_window()) terminal = is_terminal_class(x_.window_class(*w).value_or(""));
    paste_down_.clear();
    for (KeySym ks : {KeySym(XK_Control_L), KeySym(XK_Shift_L), KeySym(XK_v)}) {
      if (ks == XK_Shift_L && !terminal) continue;
      KeyCode kc = XKeysymToKeycode(d, ks);
      if (!kc) continue;
      XTestFakeKeyEvent(d, kc, True, CurrentTime);
      paste_down_.push_back(kc);
    }
  } else {
    for (auto it = paste_down_.rbegin(); it != paste_down_.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    paste_down_.clear();
  }
  XSync(d, False);
}

}  // namespace qv::platform::linux_backend
