// The tasks of one connection and the socket-free dispatcher. All run on the
// io thread; each holds the connection it was started for.
#pragma once

#include <memory>

#include "protocol/coro.hpp"

#include "protocol/messages.hpp"
#include "protocol/websocket_client.hpp"

namespace qv::protocol {

// Reads until the socket ends; logs frames without credentials or dictated
// text, answers service PINGs, keeps the liveness and round-trip bookkeeping
// and dispatches every parsed message. Its end ends the connection's tasks.
boost::asio::awaitable<void> run_reader(WebSocketClient client, std::shared_ptr<Connection> conn);

// Sends queued frames until both queues close, a send fails or times out.
// START_MIC and STOP_MIC go out only after the audio queued before them.
boost::asio::awaitable<void> run_writer(WebSocketClient client, std::shared_ptr<Connection> conn);

// Session filter, authentication and readiness bookkeeping, and results:
// transcripts onto the connection's result queue (waiting for room), other
// kinds through the router.
boost::asio::awaitable<void> handle_server_message(const ServerMessage& message, const WebSocketClient& client,
                                                   const std::shared_ptr<Connection>& conn);

// The filters, pure.
bool passes_session_filter(const std::optional<std::string>& message_session,
                           const std::optional<std::string>& client_session);
bool passes_round_filter(const std::optional<std::string>& result_round,
                         const std::optional<std::string>& expected_round);

}  // namespace qv::protocol
