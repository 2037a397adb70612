#include "platform/quiet_peers.hpp"

#include <iterator>

namespace qv::platform {

bool QuietPeers::is_quiet(std::string_view peer, runtime::SteadyTime now) const {
  std::lock_guard g(mutex_);
  auto it = until_.find(peer);
  return it != until_.end() && now < it->second;
}

void QuietPeers::note_timeout(std::string_view peer, runtime::SteadyTime now) {
  std::lock_guard g(mutex_);
  // Peers come and go (each application has its own name): forget the ones
  // whose pause is over, so the table stays as small as the quiet set.
  for (auto it = until_.begin(); it != until_.end();) it = it->second <= now ? until_.erase(it) : std::next(it);
  until_.insert_or_assign(std::string(peer), now + pause_);
}

void QuietPeers::note_answer(std::string_view peer) {
  std::lock_guard g(mutex_);
  if (auto it = until_.find(peer); it != until_.end()) until_.erase(it);
}

}  // namespace qv::platform
