// Passive liveness monitors: they send nothing and only look at when the
// service was last heard from (any parsed message or WebSocket pong).
// Task bodies run on the io thread; each watches the connection that was
// current when it started and ends when its flags drop.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "protocol/coro.hpp"

#include "protocol/websocket_client.hpp"

namespace qv::protocol {

// Fresh while less than `stale_after` has passed since `last`; an absent
// instant is stale. (With whole seconds, "< 45 s" equals "fewer than 45 whole
// seconds".)
bool is_connection_fresh(std::optional<Instant> last, Instant now, std::chrono::milliseconds stale_after);

// The persistent connection's monitor: reports true (alive) or false (stale,
// then ends) on `channel` after every check, and closes the channel when it
// ends. A closed channel drops the reports but does not stop the monitor.
boost::asio::awaitable<void> run_heartbeat_monitor(WebSocketClient client, HeartbeatChannel channel);

// The monitor after a recording: the same checks, no reports. The caller
// raises the heartbeat-enabled flag before starting it.
boost::asio::awaitable<void> run_post_recording_heartbeat(WebSocketClient client);

// Sends one report, waiting for room; false when the channel is closed.
boost::asio::awaitable<bool> report_heartbeat(HeartbeatChannel& channel, bool alive);

}  // namespace qv::protocol
