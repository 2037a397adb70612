// Which keys are down on the user's own keyboards. The core keyboard's state
// mixes in what programs synthesise through XTest (this one's typing
// included), so it cannot tell whether the user still holds a key we let go
// of; each physical keyboard keeps its own state, and XTest's devices are
// left out.
//
// Threading: the caller holds the connection's lock. Failure: without the
// input extension, or when a device cannot be read, that device counts as
// having no key down.
#pragma once

#include <X11/Xlib.h>

#include <array>

namespace qv::platform::linux_backend {

// A keymap in XQueryKeymap's layout: bit (kc % 8) of byte kc / 8.
using KeyBits = std::array<char, 32>;

inline bool key_down(const KeyBits& bits, unsigned keycode) {
  return keycode < 256 && (bits[keycode / 8] & (1 << (keycode % 8))) != 0;
}

KeyBits physical_keys_down(Display* d);

}  // namespace qv::platform::linux_backend
