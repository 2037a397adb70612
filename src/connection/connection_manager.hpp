// The persistent connection: while the user is signed in, one authenticated
// connection stays open and is published in AppState for the next recording
// to reuse, and for the service to push work on. One long-running task waits
// for a token and for recordings to finish, connects, publishes, watches the
// heartbeat reports and reconnects with back-off. It ends only when the
// service rejects the token, at connect or later with ERROR 401 (the token is
// then cleared).
//
// Threading: the task runs on the io executor of its dependencies; it holds no
// lock across a wait. `spawn_connection_manager` may be called from any
// thread; at most one manager runs (compare-and-set on AppState's
// connection_manager_running, lowered when the task ends).
// Lifetime: the dependencies must outlive the task (it ends only after a
// rejected token, or with the runtime).
// Failure: connect errors are retried after the back-off; nothing is thrown.
// A connection a recording is using is never cut: the manager waits for the
// recording to end, however long it runs, before it tears a connection down.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "protocol/coro.hpp"

#include "events/event_sink.hpp"
#include "runtime/clock.hpp"
#include "session/recording_ports.hpp"
#include "state/app_state.hpp"

namespace qv::connection {

struct ConnectionManagerTimings {
  std::chrono::milliseconds token_poll{500};
  std::chrono::milliseconds recording_poll{500};
  std::chrono::milliseconds backoff_base{1000};
};

struct ConnectionManagerDeps {
  state::AppState& app;
  events::EventSink& events;
  runtime::Clock& clock;
  boost::asio::any_io_executor executor;
  // new_client, connect, disconnect and the result handler of each
  // connection (spawned with its result queue).
  session::StreamingPort& streaming;
  std::function<std::string()> websocket_url;
  ConnectionManagerTimings timings = {};
};

// Starts the manager on the deps' executor unless one runs; true when this
// call started it.
bool spawn_connection_manager(std::shared_ptr<const ConnectionManagerDeps> deps);

// The task body. The caller has raised connection_manager_running; the task
// lowers it when it ends.
boost::asio::awaitable<void> run_connection_manager(std::shared_ptr<const ConnectionManagerDeps> deps);

// Returns once no recording is active (Recording, Locked or Processing),
// checking every `poll`. No time limit: a live recording's connection is
// never torn down.
boost::asio::awaitable<void> wait_recording_finished(const state::AppState& app, runtime::Clock& clock,
                                                     std::chrono::milliseconds poll);

}  // namespace qv::connection
