// The service withdraws a connection's token after authentication (ERROR 401)
// on a connection that is not the manager's: one a recording or the UI opened.
// The user is signed out as when the token is refused at connect ("failed",
// `auth_token_invalid`, "disconnected", the stored token cleared, no retry:
// a running manager waits for the next token), and the connection is closed
// once no recording uses it, so a dictation on it still ends with its text.
// The connection manager watches its own connections.
//
// Threading: the watch is a task on `executor`; it holds no lock across a
// wait. Lifetime: it holds the client weakly and ends with the connection
// (the rejection slot closes then); the references must outlive the
// connection. Failure: none.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "events/event_sink.hpp"
#include "protocol/websocket_client.hpp"
#include "runtime/clock.hpp"
#include "session/recording_ports.hpp"
#include "state/app_state.hpp"

namespace qv::session {

struct TokenWatchDeps {
  state::AppState& app;
  events::EventSink& events;
  StreamingPort& streaming;
  runtime::Clock& clock;
  boost::asio::any_io_executor executor;
};

// Starts watching the client's current connection; nothing without one.
void watch_token_withdrawal(const TokenWatchDeps& d, const protocol::WebSocketClient& client);

// The service no longer accepts the token: the UI hears `auth_token_invalid`
// and "disconnected", and the stored token is cleared. Any thread.
void sign_out_rejected_token(state::AppState& app, events::EventSink& events);

}  // namespace qv::session
