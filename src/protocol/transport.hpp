// One WebSocket connection to the service (ws or wss), with Beast kept out of
// this header. TLS verifies the certificate chain and the host name and sends
// SNI for host names. Every operation is bounded by a time limit.
//
// Threading: all members must be called on the single io thread that opened
// the transport. One `read` and one `write` may be outstanding at a time;
// `close` and `abort` may overlap them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/coro.hpp"

#include "protocol/timings.hpp"
#include "protocol/ws_url.hpp"

namespace qv::protocol {

struct TransportEvent {
  enum class Kind {
    Text,      // data: the message
    Binary,    // data: the message
    Closed,    // a close frame arrived (close_code, data: reason)
    Ended,     // the stream ended without a close frame, or after our own close
    Error,     // data: the error text
    Oversize,  // a message above the limit was read and thrown away (size)
  };
  Kind kind;
  std::string data;
  std::uint16_t close_code = 0;
  std::size_t size = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Resolve, TCP, TLS and upgrade, all within timings.handshake_timeout.
  // The error is the text of the failing step.
  static boost::asio::awaitable<std::expected<std::shared_ptr<Transport>, std::string>> open(
      const WsUrl& url, const ClientOptions& options);

  // The next message. Control frames do not end the read: pongs are reported
  // through the control handler (pings are answered by the WebSocket layer).
  virtual boost::asio::awaitable<TransportEvent> read() = 0;
  // Empty on success, else the error text. A write that takes longer than the
  // write limit cuts the connection.
  virtual boost::asio::awaitable<std::optional<std::string>> write(bool binary, std::string data) = 0;
  // Close handshake with `code`, then the socket is closed; never longer than
  // the close limit.
  virtual boost::asio::awaitable<void> close(std::uint16_t code) = 0;
  // Cuts the socket at once; pending operations fail.
  virtual void abort() = 0;

  enum class Control { Ping, Pong };
  virtual void set_control_handler(std::function<void(Control)> handler) = 0;
};

}  // namespace qv::protocol
