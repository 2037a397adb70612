// Synthesized keys through XTest. XTest sends keycodes, not text, so each
// character's keysym is bound to a keycode the keyboard map leaves empty and
// that keycode is pressed. Bindings are kept and reused (least recently used
// first) so a window still translating an earlier key never sees its keycode
// change under it; the map is restored when the object goes away.
// Modifiers the user holds are released while typing and pressed again after.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/key_synth.hpp"

namespace qv::platform::linux_backend {

class X11Connection;
// Xlib's KeySym and KeyCode, without its header (whose macros leak).
using XKeySym = unsigned long;
using XKeyCode = unsigned char;

class XTestKeys final : public KeySynth {
 public:
  XTestKeys();
  ~XTestKeys() override;

  bool unicode_key_down(std::u32string_view chunk) override;
  bool unicode_key_up() override { return true; }
  // Control+V, or Control+Shift+V when a terminal is in front.
  void paste_key(bool down) override;

  std::size_t spare_keycodes() const { return spare_.size(); }

 private:
  struct Binding {
    XKeySym keysym = 0;
    uint64_t last_use = 0;
    int64_t last_press_ms = 0;
  };
  XKeyCode bind(XKeySym keysym);
  std::vector<XKeyCode> held_modifiers();

  std::unique_ptr<X11Connection> conn_;
  X11Connection& x_;
  int keysyms_per_keycode_ = 0;
  std::vector<XKeyCode> spare_;
  std::map<XKeyCode, Binding> bindings_;
  uint64_t use_counter_ = 0;
  std::vector<XKeyCode> paste_down_;  // keys pressed by the last paste down
};

// The keysym that types one character (Return for LF, Tab for TAB); 0
// (NoSymbol) for other control characters.
XKeySym keysym_for(char32_t c);

}  // namespace qv::platform::linux_backend
