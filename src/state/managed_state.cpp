#include "state/managed_state.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/log/log.hpp"

namespace qv::state {

bool ManagedState::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  if (state_) return false;
  state_ = std::move(state);
  return true;
}

AppState& ManagedState::state() const {
  std::lock_guard lock(mutex_);
  if (!state_) {
    constexpr const char* kMessage = "state() called before manage() for murmelin_lib::state::AppState";
    QV_ERROR("murmelin_lib::state", "{}", kMessage);
    log::flush();
    std::fputs(kMessage, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
  return *state_;
}

bool ManagedState::is_managed() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(state_);
}

}  // namespace qv::state
