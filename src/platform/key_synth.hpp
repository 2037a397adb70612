// Synthesized keyboard input, delivered to the focused window as if typed.
// Calls from several threads are serialised by the implementation.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv::platform {

class KeySynth {
 public:
  virtual ~KeySynth() = default;
  // A key-down that carries `chunk` as its text (at most 16 UTF-16 units,
  // whole code points). False: the event could not be created; nothing posted.
  virtual bool unicode_key_down(std::u32string_view chunk) = 0;
  // The matching key-up. False: it could not be created and was skipped.
  virtual bool unicode_key_up() = 0;
  // One half of the paste shortcut (Control+V on Linux).
  virtual void paste_key(bool down) = 0;
  // The whole copy shortcut (Control+C, Control+Shift+C when a terminal is in
  // front), with modifiers the user still holds let go meanwhile. Blocks
  // until the events are delivered; callers bound the wait. The error text
  // says why no keystroke could be sent.
  virtual std::expected<void, std::string> copy_keystroke() = 0;
};

}  // namespace qv::platform
