// Synthesized keys through XTest. XTest sends keycodes, not text, so a
// character the keyboard map lacks is bound to a slot (a level of a keycode
// the map leaves empty) and that slot is pressed. A spare keycode has four
// levels (plain, Shift, Level3, both) when the map has a Level3 key, else
// two; the key type is set on the keycode explicitly, so that the server
// guesses none from the symbols. Before each chunk the slots its characters
// need are bound in one map change, with at most one wait: a slot taken over
// shortly after its last press may still be waiting in a window's queue.
// Bindings are kept and reused (free slots first, lower levels first, then
// least recently used). When the object goes away, keycodes pressed only
// moments ago are left bound, since a window may not have read their keys
// yet, and noted on the root window; the next start restores them. The rest
// of the map is restored at once.
// Modifiers the user holds are released while typing and pressed again after
// when the user's keyboard still holds them. Keys are sent in short batches,
// each alone on the server, and a key pressed meanwhile (the recording
// shortcut, say) is waited out between batches: typed keys never mix with it
// or go to the grab its press makes.
#pragma once

#include <cstdint>
#include <string_view>
#include <memory>
#include <vector>

#include "platform/key_synth.hpp"
#include "platform/linux/key_slots.hpp"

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
  std::expected<void, std::string> copy_keystroke() override;

  std::size_t spare_keycodes() const { return spare_.size(); }
  // Characters off the layout that can be bound at once.
  std::size_t slot_count() const { return slots_.size(); }

 private:
  // One key to press: a keycode at a level (bit 0: Shift, bit 1: Level3).
  struct Press {
    XKeyCode keycode = 0;
    uint8_t level = 0;
    XKeySym keysym = 0;           // set when the key is a borrowed slot
    std::size_t slot = SIZE_MAX;  // that slot, once bound
  };
  // What the typing of one chunk does about keys the user holds.
  struct UserKeys {
    std::vector<XKeyCode> released;    // modifiers let go of, pressed again after
    std::vector<XKeyCode> waited_out;  // held too long to wait for
  };
  void scan_keymap();
  void restore_left_bound();
  void wait_for_user_keys(UserKeys& user);
  void follow_map_changes();
  std::vector<Press> presses_for(std::u32string_view chunk);
  void type_presses(std::vector<Press>& presses, UserKeys& user);
  void bind_slots(const SlotPlan& plan);
  // Presses the key at its level; `held`: the level keys down before (bit
  // 0 Shift, bit 1 Level3), and after.
  void press(const Press& p, XKeyCode shift, uint8_t& held);
  void hold_level_keys(uint8_t want, uint8_t& held, XKeyCode shift);
  std::vector<XKeyCode> held_modifiers();
  // Presses again those of `held` that a keyboard of the user's still holds;
  // the ones pressed.
  std::vector<XKeyCode> press_again_if_still_held(const std::vector<XKeyCode>& held);

  std::unique_ptr<X11Connection> conn_;
  X11Connection& x_;
  int levels_ = 1;     // slots per spare keycode: 1, 2 or 4
  int key_type_ = 0;   // the map's key type for that many levels
  XKeyCode level3_ = 0;  // the Level3 key, when there are 4 levels
  std::vector<XKeyCode> spare_;
  // Slot s: keycode spare_[s % n], level s / n (n spare keycodes), so that
  // lower levels, fewer keys to press, come first among free slots.
  std::vector<KeySlot> slots_;
  std::size_t slot_index(std::size_t keycode_at, std::size_t level) const { return level * spare_.size() + keycode_at; }
  uint64_t use_counter_ = 0;
  std::vector<XKeyCode> paste_down_;  // keys pressed by the last paste down
  std::vector<XKeyCode> repressed_;   // the user's modifiers pressed again after the last chunk
  int64_t last_chunk_end_ms_ = INT64_MIN / 2;
};

// The keysym that types one character (Return for LF, Tab for TAB); 0
// (NoSymbol) for other control characters.
XKeySym keysym_for(char32_t c);

}  // namespace qv::platform::linux_backend
