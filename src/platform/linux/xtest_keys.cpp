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
// Root-window note of the keycodes left bound: keycode, then the keysyms of
// its first kNotedLevels levels, per keycode.
constexpr const char* kLeftBoundAtom = "_QUILLVOX_BORROWED_KEYCODES";
constexpr std::size_t kNotedLevels = 4;
// What the keyboard map is read with: enough to rewrite keys and to tell
// what the Level3 key does.
constexpr unsigned kMapParts = XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct FreeMap {
  void operator()(XkbDescPtr m) const { XkbFreeKeyboard(m, 0, True); }
};
using KeyMap = std::unique_ptr<XkbDescRec, FreeMap>;

KeyMap read_map(Display* d) { return KeyMap(XkbGetMap(d, kMapParts, XkbUseCoreKbd)); }

// The keysym at a level of the key's first group; NoSymbol past its width.
KeySym level_keysym(XkbDescPtr m, unsigned kc, std::size_t level) {
  if (XkbKeyNumGroups(m, kc) == 0 || level >= XkbKeyGroupWidth(m, kc, 0)) return NoSymbol;
  return XkbKeySymEntry(m, kc, level, 0);
}

bool empty_key(XkbDescPtr m, unsigned kc) {
  const KeySym* syms = XkbKeySymsPtr(m, kc);
  return std::all_of(syms, syms + XkbKeyNumSyms(m, kc), [](KeySym ks) { return ks == NoSymbol; });
}

// The key still holds what was bound to its levels.
bool still_bound(XkbDescPtr m, unsigned kc, std::span<const KeySlot> bound) {
  bool any = false;
  for (std::size_t l = 0; l < bound.size(); ++l) {
    if (bound[l].keysym == 0) continue;
    any = true;
    if (level_keysym(m, kc, l) != bound[l].keysym) return false;
  }
  return any;
}

// The real modifiers a key sets while held: the key's first action when it
// sets modifiers, else 0.
unsigned modifiers_set_by(XkbDescPtr m, unsigned kc) {
  if (XkbKeyNumGroups(m, kc) == 0 || !XkbKeyHasActions(m, kc)) return 0;
  const XkbAction* act = XkbKeyActionEntry(m, kc, 0, 0);
  return act != nullptr && act->type == XkbSA_SetMods ? act->mods.mask : 0;
}

// The index of a key type of four levels chosen by exactly Shift and
// `level3` (level 2 by Shift, 3 by `level3`, 4 by both, nothing preserved);
// -1 when the map has none.
int four_level_type(XkbDescPtr m, unsigned level3) {
  const unsigned shift = ShiftMask;
  for (int t = 0; t < m->map->num_types; ++t) {
    const XkbKeyTypeRec& type = m->map->types[t];
    if (type.num_levels != 4 || type.mods.mask != (shift | level3) || type.preserve != nullptr) continue;
    int found = 0;
    for (int e = 0; e < type.map_count; ++e) {
      const XkbKTMapEntryRec& entry = type.map[e];
      if (!entry.active) continue;
      const unsigned want = entry.mods.mask == shift ? 1 : entry.mods.mask == level3 ? 2
                          : entry.mods.mask == (shift | level3) ? 3 : 0;
      if (want != 0 && entry.level == want) found |= 1 << want;
    }
    if (found == 0b1110) return t;
  }
  return -1;
}

// Rewrites the keys `codes` (ascending) as `edit` changes them in `m`, in
// one request from the first to the last: every map change makes some
// programs (window managers) reload all their key bindings, so one for all.
// Keys between them are written as `m` holds them; the server is grabbed
// from the reading of `m` on (by the caller) so that none has changed since.
template <class Edit>
void rewrite_keys(Display* d, XkbDescPtr m, std::span<const KeyCode> codes, Edit edit) {
  if (codes.empty()) return;
  for (KeyCode kc : codes) edit(kc);
  XkbMapChangesRec changes{};
  changes.changed = XkbKeySymsMask | XkbExplicitComponentsMask;
  changes.first_key_sym = changes.first_key_explicit = codes.front();
  changes.num_key_syms = changes.num_key_explicit = static_cast<unsigned char>(codes.back() - codes.front() + 1);
  XkbChangeMap(d, m, &changes);
}

// Back to an empty key: no group, no symbol, its type no longer fixed.
void clear_key(XkbDescPtr m, KeyCode kc) {
  int types[XkbNumKbdGroups] = {};
  XkbMapChangesRec unused{};
  XkbChangeTypesOfKey(m, kc, 0, XkbAllGroupsMask, types, &unused);
  m->server->c_explicit[kc] &= static_cast<unsigned char>(~XkbExplicitKeyTypesMask);
}

// How many levels a spare key gets: four (Shift and Level3) when the map has
// a Level3 key and a key type for it, else two (one without a Shift key).
// The type is set on the keys explicitly: the server would otherwise guess
// one from the symbols (alphabetic pairs, which Caps Lock changes).
struct Levels {
  int count = 1;
  int key_type = XkbOneLevelIndex;
  KeyCode level3 = 0;  // the key that selects level 3, with 4 levels
};

Levels choose_levels(Display* d, XkbDescPtr m) {
  Levels out;
  // Shift is pressed as the core map's Shift_L; while Level3 is down too, it
  // must still be Shift.
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shift == 0) return out;
  out = {2, XkbTwoLevelIndex, 0};
  if (XkbKeyGroupWidth(m, shift, 0) != 1) return out;
  for (unsigned kc = m->min_key_code; kc <= m->max_key_code; ++kc) {
    if (level_keysym(m, kc, 0) != XK_ISO_Level3_Shift) continue;
    const unsigned mods = modifiers_set_by(m, kc);
    if (mods == 0 || (mods & (ShiftMask | LockMask | ControlMask)) != 0) continue;
    const int type = four_level_type(m, mods);
    if (type >= 0) return {4, type, static_cast<KeyCode>(kc)};
  }
  return out;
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
  int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, nullptr, &ev, &err, &xkb_major, &xkb_minor)) return;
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
  XGrabServer(d);
  KeyMap m = read_map(d);
  std::vector<KeyCode> codes;
  for (std::size_t at = 0; m && format == 32 && at + 1 + kNotedLevels <= count; at += 1 + kNotedLevels) {
    const auto kc = static_cast<unsigned>(noted[at]);
    if (kc < m->min_key_code || kc > m->max_key_code || XkbKeyNumGroups(m.get(), kc) == 0) continue;
    // Levels past the key's width are not compared: an earlier version
    // noted the core map's columns, which repeat the two levels.
    bool same = true;
    for (std::size_t l = 0; l < kNotedLevels && l < XkbKeyGroupWidth(m.get(), kc, 0); ++l)
      same &= level_keysym(m.get(), kc, l) == noted[at + 1 + l];
    if (same) codes.push_back(static_cast<KeyCode>(kc));
  }
  XFree(data);
  std::ranges::sort(codes);
  if (m) rewrite_keys(d, m.get(), codes, [&](KeyCode kc) { clear_key(m.get(), kc); });
  XUngrabServer(d);
  XSync(d, False);
}

// Spare keycodes are the empty ones, plus those still holding what this
// object bound there (their slots are kept); everything else is dropped.
void XTestKeys::scan_keymap() {
  Display* d = x_.display();
  KeyMap m = read_map(d);
  if (!m) {
    spare_.clear();
    slots_.clear();
    return;
  }
  const auto old_levels = static_cast<std::size_t>(levels_);
  const Levels chosen = choose_levels(d, m.get());
  levels_ = chosen.count;
  key_type_ = chosen.key_type;
  level3_ = chosen.level3;
  const auto levels = static_cast<std::size_t>(levels_);
  std::vector<XKeyCode> spare;
  std::vector<std::vector<KeySlot>> kept;  // per spare keycode, per level
  for (unsigned kc = m->min_key_code; kc <= m->max_key_code; ++kc) {
    const bool empty = empty_key(m.get(), kc);
    std::vector<KeySlot> bound;
    if (const auto old = std::ranges::find(spare_, kc); old != spare_.end()) {
      for (std::size_t l = 0; l < old_levels; ++l)
        bound.push_back(slots_[slot_index(static_cast<std::size_t>(old - spare_.begin()), l)]);
    }
    if (!empty && !still_bound(m.get(), kc, bound)) continue;
    spare.push_back(static_cast<KeyCode>(kc));
    std::vector<KeySlot> now(levels);
    if (!empty && old_levels == levels) {
      now = bound;
    } else if (!empty) {
      // With other levels the bindings go; the time of the key's last press
      // stays, still owed before it is rebound.
      for (const KeySlot& was : bound)
        for (KeySlot& slot : now) slot.last_press_ms = std::max(slot.last_press_ms, was.last_press_ms);
    }
    kept.push_back(std::move(now));
  }
  spare_ = std::move(spare);
  slots_.assign(spare_.size() * levels, KeySlot{});
  for (std::size_t i = 0; i < spare_.size(); ++i)
    for (std::size_t l = 0; l < levels; ++l) slots_[slot_index(i, l)] = kept[i][l];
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
  if (!d || spare_.empty()) return;
  auto lock = x_.lock();
  const auto levels = static_cast<std::size_t>(levels_);
  std::vector<unsigned long> noted;
  std::vector<KeyCode> clear;
  for (std::size_t i = 0; i < spare_.size(); ++i) {
    bool bound = false, recent = false;
    for (std::size_t l = 0; l < levels; ++l) {
      const KeySlot& slot = slots_[slot_index(i, l)];
      bound |= slot.keysym != 0;
      recent |= slot.keysym != 0 && now_ms() - slot.last_press_ms < kLeaveBoundMs;
    }
    if (!bound) continue;
    if (!recent) {
      clear.push_back(spare_[i]);
      continue;
    }
    noted.push_back(spare_[i]);
    for (std::size_t l = 0; l < kNotedLevels; ++l) noted.push_back(l < levels ? slots_[slot_index(i, l)].keysym : NoSymbol);
  }
  if (!clear.empty()) {
    XGrabServer(d);
    if (KeyMap m = read_map(d)) rewrite_keys(d, m.get(), clear, [&](KeyCode kc) { clear_key(m.get(), kc); });
    XUngrabServer(d);
  }
  if (!noted.empty()) {
    const Atom note = XInternAtom(d, kLeftBoundAtom, False);
    XChangeProperty(d, DefaultRootWindow(d), note, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noted.data()), static_cast<int>(noted.size()));
  }
  if (!clear.empty() || !noted.empty()) XSync(d, False);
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
        out.push_back({own, shifted ? uint8_t{1} : uint8_t{0}, 0});
        continue;
      }
    }
    out.push_back({0, 0, ks});
  }
  return out;
}

// One map change for the plan: the keys whose slots change get the key type
// of their levels, fixed, and the keysyms of all their slots.
void XTestKeys::bind_slots(const SlotPlan& plan) {
  Display* d = x_.display();
  std::vector<KeyCode> codes;
  for (std::size_t i = 0; i < plan.changed.size(); ++i) {
    slots_[plan.changed[i]] = KeySlot{plan.keysym_of_changed[i], ++use_counter_};
    codes.push_back(spare_[plan.changed[i] % spare_.size()]);
  }
  if (codes.empty()) return;
  std::ranges::sort(codes);
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  XGrabServer(d);
  KeyMap m = read_map(d);
  const auto levels = static_cast<std::size_t>(levels_);
  if (m) rewrite_keys(d, m.get(), codes, [&](KeyCode kc) {
    int types[XkbNumKbdGroups] = {key_type_, key_type_, key_type_, key_type_};
    XkbMapChangesRec unused{};
    if (XkbChangeTypesOfKey(m.get(), kc, 1, XkbGroup1Mask, types, &unused) != Success) return;
    KeySym* syms = XkbKeySymsPtr(m.get(), kc);
    const auto i = static_cast<std::size_t>(std::ranges::find(spare_, kc) - spare_.begin());
    for (std::size_t l = 0; l < levels; ++l) syms[l] = slots_[slot_index(i, l)].keysym;
    m->server->c_explicit[kc] = static_cast<unsigned char>((m->server->c_explicit[kc] & ~XkbExplicitKeyTypesMask) |
                                                          XkbExplicitKeyType1Mask);
  });
  XUngrabServer(d);
  XSync(d, False);
}

// Level3 goes down only while Shift is up: with Shift, the Level3 key may
// be another key (Multi_key, under some layout options).
void XTestKeys::hold_level_keys(uint8_t want, uint8_t& held, XKeyCode shift) {
  Display* d = x_.display();
  if (level3_ == 0) want &= 1;
  const bool level3_changes = ((want ^ held) & 2) != 0;
  if ((held & 1) != 0 && ((want & 1) == 0 || (level3_changes && (want & 2) != 0))) {
    XTestFakeKeyEvent(d, shift, False, CurrentTime);
    held &= static_cast<uint8_t>(~1);
  }
  if (level3_changes) {
    XTestFakeKeyEvent(d, level3_, (want & 2) != 0 ? True : False, CurrentTime);
    held ^= 2;
  }
  if ((want & 1) != 0 && (held & 1) == 0) {
    XTestFakeKeyEvent(d, shift, True, CurrentTime);
    held |= 1;
  }
}

void XTestKeys::press(const Press& p, XKeyCode shift, uint8_t& held) {
  Display* d = x_.display();
  hold_level_keys(p.level, held, shift);
  XTestFakeKeyEvent(d, p.keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, p.keycode, False, CurrentTime);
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
      p.keycode = spare_[p.slot % spare_.size()];
      p.level = static_cast<uint8_t>(p.slot / spare_.size());
    }
    const std::size_t end = plan.covered < wanted.size() ? wanted_at[plan.covered] : presses.size();
    // A batch runs alone on the server: another program's keys (a shortcut
    // sent through XTest) come between batches, never inside one.
    while (done < end) {
      const std::size_t batch_end = std::min(end, done + kBatchKeys);
      XGrabServer(d);
      wait_for_user_keys(user);
      // Shift and Level3 stay down through a run of keys that need them,
      // and are up between batches.
      uint8_t held = 0;
      for (; done < batch_end; ++done) {
        press(presses[done], shift, held);
        if (presses[done].slot != SIZE_MAX) {
          slots_[presses[done].slot].last_use = ++use_counter_;
          slots_[presses[done].slot].last_press_ms = now_ms();
        }
      }
      hold_level_keys(0, held, shift);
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
  const Press caps_tap{caps, 0, 0};
  uint8_t none_held = 0;
  if (caps_on) press(caps_tap, 0, none_held);
  type_presses(presses, user);
  if (caps_on) press(caps_tap, 0, none_held);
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
