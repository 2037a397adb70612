#include "platform/linux/xtest_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "platform/linux/ewmh_frontmost.hpp"
#include "platform/linux/physical_keys.hpp"
#include "platform/linux/x11_connection.hpp"

namespace qv::platform::linux_backend {
namespace {

// A keycode rebound this soon after its last press may still be waiting in
// the target's queue; wait the rest of this time first.
constexpr int64_t kRebindQuietMs = 250;
// At exit nothing can be waited for: a keycode pressed this recently stays
// bound (a window busy or stopped may read its keys much later).
constexpr int64_t kLeaveBoundMs = 60'000;
// Keys sent between two looks at what the user holds.
constexpr std::size_t kBatchKeys = 8;
// How long the typing waits for a key the user holds, and how often it looks.
constexpr int64_t kUserKeyWaitMs = 2000;
constexpr auto kUserKeyPoll = std::chrono::milliseconds(5);
// Chunks this close together belong to one typing.
constexpr int64_t kSameTypingMs = 500;
// Root-window note of the keycodes left bound: keycode, then its first
// kNotedLevels keysyms, per keycode.
constexpr const char* kLeftBoundAtom = "_QUILLVOX_BORROWED_KEYCODES";
constexpr std::size_t kNotedLevels = 4;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The keycode's map still holds what was bound to its slots.
bool still_bound(const KeySym* syms, int per, std::span<const KeySlot> bound) {
  bool any = false;
  for (std::size_t l = 0; l < bound.size(); ++l) {
    if (bound[l].keysym == 0) continue;
    any = true;
    if (static_cast<int>(l) >= per || syms[l] != bound[l].keysym) return false;
  }
  return any;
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
  levels_ = XKeysymToKeycode(d, XK_Shift_L) ? 2 : 1;
  restore_left_bound();
  scan_keymap();
}

// What an earlier run left bound goes back to empty, unless the map has
// changed there since (a layout switch may have put keys of its own there).
void XTestKeys::restore_left_bound() {
  Display* d = x_.display();
  const Atom note = XInternAtom(d, kLeftBoundAtom, True);
  if (note == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), note, 0, 4096, True, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success || data == nullptr) {
    return;
  }
  const auto* noted = reinterpret_cast<const unsigned long*>(data);
  for (std::size_t at = 0; format == 32 && at + 1 + kNotedLevels <= count; at += 1 + kNotedLevels) {
    const auto kc = static_cast<KeyCode>(noted[at]);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, kc, 1, &per);
    if (!syms) continue;
    bool same = per > 0;
    for (int l = 0; l < per && static_cast<std::size_t>(l) < kNotedLevels; ++l)
      same &= syms[l] == noted[at + 1 + static_cast<std::size_t>(l)];
    if (same) {
      std::vector<KeySym> none(static_cast<std::size_t>(per), NoSymbol);
      XChangeKeyboardMapping(d, kc, per, none.data(), 1);
    }
    XFree(syms);
  }
  XFree(data);
  XSync(d, False);
}

// Spare keycodes are the empty ones, plus those still holding what this
// object bound there (their slots are kept); everything else is dropped.
void XTestKeys::scan_keymap() {
  Display* d = x_.display();
  int min_kc = 0, max_kc = 0;
  XDisplayKeycodes(d, &min_kc, &max_kc);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
  if (!map) return;
  const auto levels = static_cast<std::size_t>(levels_);
  std::vector<XKeyCode> spare;
  std::vector<KeySlot> slots;
  for (int kc = min_kc; kc <= max_kc; ++kc) {
    const KeySym* syms = map + (kc - min_kc) * per;
    const bool empty = std::all_of(syms, syms + per, [](KeySym ks) { return ks == NoSymbol; });
    const auto old = std::find(spare_.begin(), spare_.end(), kc);
    std::span<const KeySlot> bound;
    if (old != spare_.end()) bound = std::span(slots_).subspan(static_cast<std::size_t>(old - spare_.begin()) * levels, levels);
    if (!empty && !still_bound(syms, per, bound)) continue;
    spare.push_back(static_cast<KeyCode>(kc));
    for (std::size_t l = 0; l < levels; ++l) slots.push_back(empty ? KeySlot{} : bound[l]);
  }
  XFree(map);
  keysyms_per_keycode_ = per;
  spare_ = std::move(spare);
  slots_ = std::move(slots);
}

// A layout switch (setxkbmap, a desktop's keyboard settings) replaces the
// map, bindings included, and moves characters between keycodes.
void XTestKeys::follow_map_changes() {
  Display* d = x_.display();
  bool changed = false;
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MappingNotify && ev.xmapping.request == MappingKeyboard) {
      XRefreshKeyboardMapping(&ev.xmapping);
      changed = true;
    }
  }
  if (changed) scan_keymap();
}

XTestKeys::~XTestKeys() {
  Display* d = x_.display();
  if (!d) return;
  auto lock = x_.lock();
  const auto levels = static_cast<std::size_t>(levels_);
  const auto per = static_cast<std::size_t>(keysyms_per_keycode_);
  std::vector<KeySym> none(per, NoSymbol);
  std::vector<unsigned long> noted;
  bool changed = false;
  for (std::size_t s = 0; s < slots_.size(); s += levels) {
    bool bound = false, recent = false;
    for (std::size_t l = 0; l < levels; ++l) {
      bound |= slots_[s + l].keysym != 0;
      recent |= slots_[s + l].keysym != 0 && now_ms() - slots_[s + l].last_press_ms < kLeaveBoundMs;
    }
    if (!bound) continue;
    const KeyCode kc = spare_[s / levels];
    if (recent) {
      int got = 0;
      KeySym* syms = XGetKeyboardMapping(d, kc, 1, &got);
      if (!syms) continue;
      noted.push_back(kc);
      for (std::size_t l = 0; l < kNotedLevels; ++l) noted.push_back(l < static_cast<std::size_t>(got) ? syms[l] : NoSymbol);
      XFree(syms);
      continue;
    }
    XChangeKeyboardMapping(d, kc, keysyms_per_keycode_, none.data(), 1);
    changed = true;
  }
  if (!noted.empty()) {
    const Atom note = XInternAtom(d, kLeftBoundAtom, False);
    XChangeProperty(d, DefaultRootWindow(d), note, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noted.data()), static_cast<int>(noted.size()));
  }
  if (changed || !noted.empty()) XSync(d, False);
}

// The chunk's keys: characters on the keyboard map (plain or shifted) use
// their own key; the rest are left for a slot (keysym set, keycode 0).
std::vector<XTestKeys::Press> XTestKeys::presses_for(std::u32string_view chunk) {
  Display* d = x_.display();
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  std::vector<Press> out;
  for (char32_t c : chunk) {
    const KeySym ks = keysym_for(c);
    if (ks == NoSymbol) continue;
    const KeyCode own = XKeysymToKeycode(d, ks);
    if (own && std::find(spare_.begin(), spare_.end(), own) == spare_.end()) {
      const bool plain = XkbKeycodeToKeysym(d, own, 0, 0) == ks;
      const bool shifted = !plain && XkbKeycodeToKeysym(d, own, 0, 1) == ks;
      if (plain || (shifted && shift)) {
        out.push_back({own, shifted, 0});
        continue;
      }
    }
    out.push_back({0, false, ks});
  }
  return out;
}

// One map change for the plan: a request per run of adjacent keycodes, one
// round trip for all.
void XTestKeys::bind_slots(const SlotPlan& plan) {
  Display* d = x_.display();
  std::vector<KeyCode> codes;
  for (std::size_t i = 0; i < plan.changed.size(); ++i) {
    KeySlot& slot = slots_[plan.changed[i]];
    slot = KeySlot{plan.keysym_of_changed[i], ++use_counter_};
    const KeyCode kc = spare_[plan.changed[i] / static_cast<std::size_t>(levels_)];
    if (codes.empty() || codes.back() != kc) codes.push_back(kc);
  }
  if (codes.empty()) return;
  const auto per = static_cast<std::size_t>(keysyms_per_keycode_);
  for (std::size_t run = 0; run < codes.size();) {
    std::size_t end = run + 1;
    while (end < codes.size() && codes[end] == codes[end - 1] + 1) ++end;
    std::vector<KeySym> syms;
    for (std::size_t k = run; k < end; ++k) {
      const auto first = static_cast<std::size_t>(std::find(spare_.begin(), spare_.end(), codes[k]) - spare_.begin()) *
                         static_cast<std::size_t>(levels_);
      // Every group repeats the levels, so the active group does not matter.
      // An unbound level repeats the bound one: the server would turn a lone
      // capital into its small letter with the capital shifted.
      for (std::size_t col = 0; col < per; ++col) {
        const std::size_t level = col % static_cast<std::size_t>(levels_);
        const KeySym own = slots_[first + level].keysym;
        syms.push_back(own != NoSymbol ? own : slots_[first + (levels_ == 2 ? 1 - level : 0)].keysym);
      }
    }
    XChangeKeyboardMapping(d, codes[run], keysyms_per_keycode_, syms.data(), static_cast<int>(end - run));
    run = end;
  }
  XSync(d, False);
}

void XTestKeys::press(const Press& p, XKeyCode shift) {
  Display* d = x_.display();
  if (p.shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, p.keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, p.keycode, False, CurrentTime);
  if (p.shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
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

// Called with the server grabbed; returns with it grabbed. Between looks the
// grab is let go, so the user's keys (and other programs) get through.
void XTestKeys::wait_for_user_keys(UserKeys& user) {
  Display* d = x_.display();
  const int64_t deadline = now_ms() + kUserKeyWaitMs;
  for (;;) {
    KeyBits down{};
    XQueryKeymap(d, down.data());
    std::vector<KeyCode> held;
    for (unsigned kc = 8; kc < 256; ++kc) {
      if (!key_down(down, kc)) continue;
      if (std::ranges::find(user.released, kc) != user.released.end()) continue;
      if (std::ranges::find(user.waited_out, kc) != user.waited_out.end()) continue;
      held.push_back(static_cast<KeyCode>(kc));
    }
    if (held.empty()) return;
    if (now_ms() >= deadline) {
      // Held on and on: modifiers are let go of as at the chunk's start.
      const auto mods = held_modifiers();
      for (KeyCode kc : held) {
        const bool modifier = std::ranges::find(mods, kc) != mods.end();
        if (modifier) XTestFakeKeyEvent(d, kc, False, CurrentTime);
        (modifier ? user.released : user.waited_out).push_back(kc);
      }
      return;
    }
    XUngrabServer(d);
    XFlush(d);
    std::this_thread::sleep_for(kUserKeyPoll);
    XGrabServer(d);
  }
}

void XTestKeys::type_presses(std::vector<Press>& presses, UserKeys& user) {
  Display* d = x_.display();
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  std::size_t done = 0;
  while (done < presses.size()) {
    // Bind what the rest needs (all of it unless it holds more distinct
    // characters than there are slots), then type up to the first key left out.
    std::vector<XKeySym> wanted;
    std::vector<std::size_t> wanted_at;
    for (std::size_t i = done; i < presses.size(); ++i) {
      if (presses[i].keysym == 0) continue;
      wanted.push_back(presses[i].keysym);
      wanted_at.push_back(i);
    }
    const SlotPlan plan = plan_slots(slots_, wanted, now_ms(), kRebindQuietMs);
    if (plan.wait_ms > 0) {
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(plan.wait_ms));
    }
    bind_slots(plan);
    for (std::size_t w = 0; w < plan.covered; ++w) {
      Press& p = presses[wanted_at[w]];
      p.slot = plan.slot_of[w];
      p.keycode = spare_[p.slot / static_cast<std::size_t>(levels_)];
      p.shifted = p.slot % static_cast<std::size_t>(levels_) == 1;
    }
    const std::size_t end = plan.covered < wanted.size() ? wanted_at[plan.covered] : presses.size();
    // A batch runs alone on the server: another program's keys (a shortcut
    // sent through XTest) come between batches, never inside one.
    while (done < end) {
      const std::size_t batch_end = std::min(end, done + kBatchKeys);
      XGrabServer(d);
      wait_for_user_keys(user);
      for (; done < batch_end; ++done) {
        press(presses[done], shift);
        if (presses[done].slot != SIZE_MAX) {
          slots_[presses[done].slot].last_use = ++use_counter_;
          slots_[presses[done].slot].last_press_ms = now_ms();
        }
      }
      XUngrabServer(d);
    }
  }
}

bool XTestKeys::unicode_key_down(std::u32string_view chunk) {
  auto lock = x_.lock();
  Display* d = x_.display();
  if (!d) return false;
  follow_map_changes();
  if (spare_.empty()) return false;
  auto presses = presses_for(chunk);
  XGrabServer(d);
  // Within one typing, keys pressed since its last chunk are the user's new
  // ones (the recording shortcut, say): waited out, not let go of.
  if (now_ms() - last_chunk_end_ms_ < kSameTypingMs) {
    UserKeys earlier{repressed_, {}};
    wait_for_user_keys(earlier);
  }
  // One request tells whether any modifier key is down at all; the keys
  // themselves are looked up only then (two more round trips per chunk).
  XkbStateRec xkb_state{};
  const bool have_state = XkbGetState(d, XkbUseCoreKbd, &xkb_state) == Success;
  UserKeys user;
  if (!have_state || (xkb_state.base_mods & ~LockMask) != 0) user.released = held_modifiers();
  for (KeyCode kc : user.released) XTestFakeKeyEvent(d, kc, False, CurrentTime);
  XUngrabServer(d);
  // Caps Lock would turn typed letters into capitals: switch it off for the
  // chunk and back on after.
  const KeyCode caps = XKeysymToKeycode(d, XK_Caps_Lock);
  const bool caps_on = caps && have_state && (xkb_state.locked_mods & LockMask);
  const Press caps_tap{caps, false, 0};
  if (caps_on) press(caps_tap, 0);
  type_presses(presses, user);
  if (caps_on) press(caps_tap, 0);
  repressed_ = press_again_if_still_held(user.released);
  // Taken in before returning: a caller that looks at the keyboard next
  // sees the user's modifiers back down.
  XSync(d, False);
  last_chunk_end_ms_ = now_ms();
  return true;
}

// A modifier the user let go of while we typed must not come back down.
// The user may let go between the look and the press, and that release,
// taken in before the press, would leave the key down: after pressing,
// look again and let go of what the user no longer holds. A release after
// the press takes the key up by itself.
std::vector<XKeyCode> XTestKeys::press_again_if_still_held(const std::vector<XKeyCode>& held) {
  std::vector<XKeyCode> pressed;
  if (held.empty()) return pressed;
  Display* d = x_.display();
  const KeyBits down = physical_keys_down(d);
  for (KeyCode kc : held) {
    if (!key_down(down, kc)) continue;
    XTestFakeKeyEvent(d, kc, True, CurrentTime);
    pressed.push_back(kc);
  }
  if (pressed.empty()) return pressed;
  XSync(d, False);
  const KeyBits still = physical_keys_down(d);
  std::erase_if(pressed, [&](KeyCode kc) {
    if (key_down(still, kc)) return false;
    XTestFakeKeyEvent(d, kc, False, CurrentTime);
    return true;
  });
  return pressed;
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

std::expected<void, std::string> XTestKeys::copy_keystroke() {
  auto lock = x_.lock();
  Display* d = x_.display();
  if (!d) return std::unexpected("no X display");
  // A terminal takes Control+C as an interrupt for the program it runs.
  bool terminal = false;
  if (auto w = x_.active_window()) terminal = is_terminal_class(x_.window_class(*w).value_or(""));
  std::vector<KeyCode> chord;
  for (KeySym ks : {KeySym(XK_Control_L), KeySym(XK_Shift_L), KeySym(XK_c)}) {
    if (ks == XK_Shift_L && !terminal) continue;
    const KeyCode kc = XKeysymToKeycode(d, ks);
    if (!kc) return std::unexpected(fmt::format("no key for {} on this keyboard", XKeysymToString(ks)));
    chord.push_back(kc);
  }
  // Keys of the shortcut that started the action may still be down.
  const auto held = held_modifiers();
  for (KeyCode kc : held) XTestFakeKeyEvent(d, kc, False, CurrentTime);
  for (KeyCode kc : chord) XTestFakeKeyEvent(d, kc, True, CurrentTime);
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  press_again_if_still_held(held);
  XSync(d, False);
  return {};
}

}  // namespace qv::platform::linux_backend
