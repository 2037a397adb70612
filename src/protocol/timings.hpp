// Every duration and capacity of the streaming client in one record, so that
// tests can shrink them. The defaults are the real values.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace qv::runtime {
class Clock;
}

namespace qv::protocol {

class MessageRouter;

struct StreamingTimings {
  // Resolve, TCP, TLS and the WebSocket upgrade together.
  std::chrono::milliseconds handshake_timeout{10'000};
  std::chrono::milliseconds auth_timeout{10'000};
  std::chrono::milliseconds auth_poll{50};
  // Time the close handshake of `disconnect` may take before the socket is cut.
  std::chrono::milliseconds close_timeout{2'000};
  std::chrono::milliseconds write_timeout{10'000};
  std::chrono::milliseconds heartbeat_period{15'000};
  std::chrono::milliseconds heartbeat_stale_after{45'000};
  // Used by the connection manager and the frame-size probe.
  std::chrono::milliseconds backoff_base{1'000};
  std::chrono::milliseconds probe_window{2'000};

  std::size_t text_queue_capacity = 64;
  std::size_t audio_queue_capacity = 2048;
  std::size_t result_queue_capacity = 64;
  std::size_t heartbeat_channel_capacity = 16;
  // Larger messages from the service are skipped whole.
  std::size_t max_message_bytes = 1 << 20;
};

struct ClientOptions {
  StreamingTimings timings;
  // An extra certificate authority trusted besides the system's (tests only).
  std::optional<std::filesystem::path> extra_ca_file;
  // The router shared by every connection; when unset, messages other than
  // transcripts are logged and dropped.
  std::shared_ptr<MessageRouter> router;
  // Time of the liveness bookkeeping, the heartbeat and the AUTH wait (not
  // owned; must outlive the client). When unset the client keeps a RealClock
  // of its own. Socket time limits always run on real time.
  runtime::Clock* clock = nullptr;
  // Tests only: SO_SNDBUF of the socket (0: the system's, which grows to
  // megabytes), so that a service that stops reading backs the writer up
  // within a few frames.
  int socket_send_buffer = 0;
};

}  // namespace qv::protocol
