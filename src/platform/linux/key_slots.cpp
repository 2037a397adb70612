#include "platform/linux/key_slots.hpp"

#include <algorithm>
#include <map>
#include <numeric>

namespace qv::platform::linux_backend {
namespace {

// The longest prefix of `wanted` with no more distinct keysyms than slots.
std::size_t fitting_prefix(std::span<const unsigned long> wanted, std::size_t slot_count) {
  std::vector<unsigned long> distinct;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (std::find(distinct.begin(), distinct.end(), wanted[i]) != distinct.end()) continue;
    if (distinct.size() == slot_count) return i;
    distinct.push_back(wanted[i]);
  }
  return wanted.size();
}

// Slots in the order they are taken over: free first, then least recently used.
std::vector<std::size_t> takeover_order(std::span<const KeySlot> slots) {
  std::vector<std::size_t> order(slots.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if ((slots[a].keysym == 0) != (slots[b].keysym == 0)) return slots[a].keysym == 0;
    return slots[a].last_use < slots[b].last_use;
  });
  return order;
}

}  // namespace

SlotPlan plan_slots(std::span<const KeySlot> slots, std::span<const unsigned long> wanted, int64_t now_ms,
                    int64_t quiet_ms) {
  SlotPlan plan;
  plan.covered = fitting_prefix(wanted, slots.size());
  const auto prefix = wanted.first(plan.covered);
  std::map<unsigned long, std::size_t> placed;
  for (std::size_t s = 0; s < slots.size(); ++s)
    if (slots[s].keysym != 0 && std::find(prefix.begin(), prefix.end(), slots[s].keysym) != prefix.end())
      placed[slots[s].keysym] = s;
  std::vector<bool> kept(slots.size(), false);
  for (const auto& [ks, s] : placed) kept[s] = true;

  const auto order = takeover_order(slots);
  std::size_t next = 0;
  std::map<std::size_t, unsigned long> taken;
  for (unsigned long ks : prefix) {
    auto it = placed.find(ks);
    if (it == placed.end()) {
      while (kept[order[next]]) ++next;  // fitting_prefix guarantees a slot is left
      const std::size_t s = order[next++];
      kept[s] = true;
      taken[s] = ks;
      plan.wait_ms = std::max(plan.wait_ms, slots[s].last_press_ms + quiet_ms - now_ms);
      it = placed.emplace(ks, s).first;
    }
    plan.slot_of.push_back(it->second);
  }
  for (const auto& [s, ks] : taken) {
    plan.changed.push_back(s);
    plan.keysym_of_changed.push_back(ks);
  }
  return plan;
}

}  // namespace qv::platform::linux_backend
