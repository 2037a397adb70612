// A fake recognition service for tests, written from the protocol description:
// a WebSocket server (ws, or wss with a given certificate) on 127.0.0.1, port 0,
// running on its own thread. It answers AUTH and START_MIC as scripted by the
// options, records every frame it receives, and lets the test send arbitrary
// frames, close or drop the newest connection.
//
// Thread-safety: every public member may be called from any thread. Actions
// apply to the newest connection. Every wait is bounded by its timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::runtime {
class Clock;
}

namespace qv::test {

enum class AuthReply {
  Accept,                // AUTH_SUCCESS with session_id and device_id
  AcceptWithoutSession,  // AUTH_SUCCESS without session_id
  Reject,                // AUTH_FAILED (with reject_message when set)
  Silent,                // no answer at all
  Close,                 // close frame 4001 after AUTH
  Drop,                  // TCP connection cut after AUTH, no close frame
};

struct FakeServiceOptions {
  std::uint16_t port = 0;  // 0: any free port
  bool tls = false;
  std::string cert_file;  // PEM chain for wss
  std::string key_file;
  // When false the upgrade request is read and never answered (a service
  // that accepts TCP and then hangs).
  bool answer_upgrade = true;
  AuthReply auth = AuthReply::Accept;
  // When set, the reply to the AUTH of connection n (1-based, in order of
  // acceptance) instead of `auth`: e.g. accept the first, reject the rest.
  std::function<AuthReply(int connection)> auth_for;
  // When set and true for attempt n (1-based, every TCP connection counted),
  // the connection is closed at once, before the upgrade: a service that is
  // down for a while.
  std::function<bool(int attempt)> refuse;
  std::string session_id = "sess-1";
  std::optional<std::string> device_id = "device-1";
  std::optional<std::string> reject_message = "invalid token";
  bool ready_on_start_mic = true;  // SERVER_READY at once after START_MIC
  // Service PING frames at this period (0: none, the service stays silent).
  std::chrono::milliseconds ping_every{0};
  // When set, STOP_MIC is answered with a final ASR_PARTIAL carrying this
  // text and an LLM_REFINED of it, both for the round of the last START_MIC.
  std::optional<std::string> transcript_on_stop;
  // Round-trip scripting: the PONG answering the client's PING n (1-based,
  // per connection) goes out this long after the PING arrived, as measured
  // by `clock`; absent: that PING is never answered. Unset: at once. The
  // PONG's timer is scheduled just after the PING is recorded: wait for it
  // (VirtualClock::wait_for_pending) before moving time on.
  std::function<std::optional<std::chrono::milliseconds>(int ping)> pong_delay;
  // The time of the PONG delays (in tests the client's virtual clock, so the
  // client measures exactly the scripted round trip); must outlive the
  // service. Required with pong_delay.
  runtime::Clock* clock = nullptr;
  // SO_RCVBUF of the accepted sockets (0: the system's). Small, together
  // with stall_reads, it backs the client's writer up within a few frames.
  int receive_buffer = 0;
  // Called on the service thread for every parsed client text frame, after
  // the scripted replies.
  std::function<void(const nlohmann::json&)> on_client_text;
};

struct ReceivedFrame {
  int connection = 0;  // 1-based, in order of acceptance
  bool binary = false;
  std::string data;
};

struct HandshakeInfo {
  std::string target;   // request target of the upgrade
  std::string headers;  // every request header, one per line
  std::string sni;      // TLS server name sent by the client ("" when none)
};

class FakeService {
 public:
  explicit FakeService(FakeServiceOptions options = {});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const;
  // "ws://host:port/ws/audio" or "wss://…" for a TLS service.
  std::string url(std::string_view host = "127.0.0.1") const;

  // The next received text frame of this kind (by its "type") not yet
  // returned by an earlier call; absent after the timeout.
  std::optional<nlohmann::json> wait_for_text(std::string_view type, std::chrono::milliseconds timeout);
  std::vector<ReceivedFrame> frames() const;
  // How many text frames received so far contain `text` (a kind such as
  // "START_MIC"), and how many binary (audio) frames.
  int text_frames(std::string_view text) const;
  int binary_frames() const;
  // The session of the newest connection and the round of its last START_MIC.
  std::string current_session() const;
  std::optional<std::string> current_round() const;

  bool wait_for_connections(int accepted, std::chrono::milliseconds timeout);
  int connections_open() const;
  int connections_accepted() const;
  // Every TCP connection, the refused ones included.
  int connection_attempts() const;
  std::optional<HandshakeInfo> last_handshake() const;

  void send_text(std::string frame);
  void send_json(const nlohmann::json& frame);
  void send_binary(std::string bytes);
  void close(std::uint16_t code = 1000, std::string reason = {});
  void drop();  // abrupt: the socket is closed without a close frame
  // Stops (true) or resumes reading every connection's frames: once the
  // socket buffers are full, the client's writes back up.
  void stall_reads(bool stalled);

  // True once the newest connection has ended; `client_close_code` is the
  // code of the client's close frame, absent when it sent none.
  bool wait_for_close(std::chrono::milliseconds timeout);
  std::optional<std::uint16_t> client_close_code() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::test
