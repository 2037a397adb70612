// The connection a recognition round's STOP_MIC went out on, as its stop sees
// it while waiting for the final text. Once that connection is gone (closed
// or cut by either side, replaced by a reconnect, or its token withdrawn by
// the service) nothing more can arrive for the round, so the stop need not
// wait out its limit.
//
// Thread-safety: `gone` may be called from any thread (it reads atomics and
// the connection's own locks). Lifetime: holds the client handle and the
// connection it saw, never keeping a socket open by itself. Failure: none.
#pragma once

#include <cstddef>
#include <memory>

#include "protocol/websocket_client.hpp"

namespace qv::session {

// What a look at the round's connection found.
struct RoundLinkView {
  bool present = false;          // the round had a connection at all
  bool current = false;          // still the client's connection (not replaced or disconnected)
  bool connected = false;        // its reader and writer still run
  bool token_withdrawn = false;  // the service answered 401 on it
  std::size_t results_pending = 0;  // results received but not yet applied
};

// Gone, and every result it delivered has been handed on: nothing more will
// change the transcript for the round.
constexpr bool round_connection_gone(const RoundLinkView& v) {
  const bool lost = !v.present || !v.current || !v.connected || v.token_withdrawn;
  return lost && v.results_pending == 0;
}

class RoundLink {
 public:
  // The connection `client` has now.
  explicit RoundLink(protocol::WebSocketClient client);

  RoundLinkView view() const;
  bool gone() const { return round_connection_gone(view()); }

 private:
  protocol::WebSocketClient client_;
  std::shared_ptr<protocol::Connection> conn_;
};

}  // namespace qv::session
