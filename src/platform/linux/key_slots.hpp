// Which borrowed key slot types which character. A slot is one level (plain,
// Shift, Level3, both) of a keycode the keyboard map leaves empty. The choice
// is made once per chunk, before any key of it is pressed, so that the chunk
// needs at most one map change and one quiet wait. Kept apart from Xlib so
// tables of cases can test it.
//
// Threading: pure functions. Failure: none; a plan may cover only a prefix of
// what was asked for when there are fewer slots than distinct characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace qv::platform::linux_backend {

struct KeySlot {
  unsigned long keysym = 0;  // 0: free
  uint64_t last_use = 0;     // order of the last press; least recent is taken first
  int64_t last_press_ms = std::numeric_limits<int64_t>::min() / 2;
};

struct SlotPlan {
  std::size_t covered = 0;           // leading entries of `wanted` the plan places
  std::vector<std::size_t> slot_of;  // the slot of each covered entry
  std::vector<std::size_t> changed;  // slots that get a new keysym (the entry's), ascending
  std::vector<unsigned long> keysym_of_changed;
  int64_t wait_ms = 0;  // quiet time still owed by the slots taken over
};

// `wanted`: the keysyms that need a slot, in typing order (repeats allowed).
// Slots already holding a wanted keysym keep it; the others are taken free
// ones first (in slot order), then least recently used. A slot pressed less
// than `quiet_ms` ago may still be waiting in a window's queue, so taking it
// over owes the rest of that time (a free one too: its binding may have gone
// with a change of the keyboard map, its key events not).
SlotPlan plan_slots(std::span<const KeySlot> slots, std::span<const unsigned long> wanted, int64_t now_ms,
                    int64_t quiet_ms);

}  // namespace qv::platform::linux_backend
