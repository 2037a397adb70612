// The desktop facilities one process uses, bundled for the code that needs
// several of them. The referenced objects outlive every user of the bundle.
#pragma once

#include "platform/accessibility.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop_clock.hpp"
#include "platform/frontmost.hpp"
#include "platform/key_synth.hpp"

namespace qv::platform {

struct DesktopPorts {
  Frontmost& frontmost;
  Accessibility& accessibility;
  KeySynth& keys;
  Clipboard& clipboard;
  DesktopClock& clock;
};

}  // namespace qv::platform
