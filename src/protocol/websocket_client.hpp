// The streaming client handle. Copies share one connection: the published
// client in AppState, the recording code and the connection's tasks all see
// the same state. Thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "state/states.hpp"

namespace qv::protocol {

class WebSocketClient {
 public:
  WebSocketClient() : shared_(std::make_shared<Shared>()) {}

  state::ConnectionState connection_state() const {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->state;
  }
  void set_connection_state(state::ConnectionState s) const {
    std::lock_guard lock(shared_->state_mutex);
    shared_->state = s;
  }
  // True when both handles refer to the same connection.
  bool same_connection(const WebSocketClient& other) const { return shared_ == other.shared_; }

 private:
  struct Shared {
    mutable std::mutex state_mutex;
    state::ConnectionState state = state::ConnectionState::Disconnected;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv::protocol
