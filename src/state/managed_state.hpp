// The application's registration of its state: set once by the setup step,
// read by every subsystem through the application handle.
#pragma once

#include <memory>
#include <mutex>

#include "state/app_state.hpp"

namespace qv::state {

class ManagedState {
 public:
  // Registers the state; later calls replace nothing and return false.
  bool manage(std::shared_ptr<AppState> state);
  // The registered state. Before manage() this is a programming error: it logs
  // "state() called before manage() for murmelin_lib::state::AppState" and
  // stops the program.
  AppState& state() const;
  bool is_managed() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace qv::state
