// A client on its own io thread against the fake service, with timings
// shrunk so that every test runs in well under a second or two.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/heartbeat.hpp"
#include "protocol/message_router.hpp"
#include "protocol/websocket_client.hpp"
#include "runtime/real_clock.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/fake_service.hpp"
#include "support/io_thread.hpp"
#include "support/log_capture.hpp"

namespace qv::protocol {

using namespace std::chrono_literals;
using nlohmann::json;

inline StreamingTimings fast_timings() {
  StreamingTimings t;
  t.handshake_timeout = 3s;
  t.auth_timeout = 1500ms;
  t.auth_poll = 10ms;
  t.close_timeout = 500ms;
  t.write_timeout = 2s;
  t.heartbeat_period = 100ms;
  t.heartbeat_stale_after = 300ms;
  t.backoff_base = 10ms;
  t.probe_window = 100ms;
  return t;
}

class StreamingTest : public ::testing::Test {
 protected:
  // The io thread stops first; the clock then drops any pending timer while
  // the io_context those timers refer to still exists.
  ~StreamingTest() override { io.stop(); }

  WebSocketClient make_client(const std::string& url, ClientOptions options = {}) {
    ClientConfig config = default_client_config();
    config.url = url;
    config.access_token = "tok-SECRET-123";
    if (!options.router) options.router = router;
    return WebSocketClient(config, options);
  }
  ClientOptions fast() {
    ClientOptions o;
    o.timings = fast_timings();
    o.clock = &clock;
    return o;
  }
  // A client on `vclock`. Its wait for AUTH_SUCCESS is in virtual time as
  // well, and long enough that only connect_now's real limit ends it.
  ClientOptions on_virtual_clock() {
    ClientOptions o = fast();
    o.clock = &vclock;
    o.timings.auth_timeout = std::chrono::hours(1);
    return o;
  }
  // Connects a client on `vclock`: virtual time moves on while the socket
  // works, so its wait for AUTH_SUCCESS gets to look again.
  Result<ResultQueue> connect_in_virtual_time(const WebSocketClient& client) {
    std::atomic<bool> connecting{true};
    std::thread ticker([&] {
      while (connecting) {
        vclock.advance(10ms);
        std::this_thread::sleep_for(1ms);
      }
    });
    auto r = connect_now(client);
    connecting = false;
    ticker.join();
    return r;
  }
  template <class T>
  std::optional<T> pop(runtime::BoundedQueue<T>& q, std::chrono::milliseconds limit) {
    auto r = q.pop_for(clock, limit);
    if (!r) return std::nullopt;
    return std::move(*r);
  }
  Result<ResultQueue> connect_now(const WebSocketClient& client) {
    auto r = io.run(connect(client), 15s);
    if (!r) return fail(ProtocolError::connect("test: connect did not finish"));
    return *r;
  }
  void disconnect_now(const WebSocketClient& client) { ASSERT_TRUE(io.run(disconnect(client), 5s)); }
  bool send_now(const WebSocketClient& client, const ClientMessage& m) {
    auto r = io.run(send_message(client, m), 5s);
    return r && r->has_value();
  }
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = 3s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }
  bool logs_mention_secret() const {
    for (const auto& r : logs.records())
      if (r.message.find("SECRET") != std::string::npos) return true;
    return false;
  }

  test::LogCapture logs;
  std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>();
  test::IoThread io;
  runtime::RealClock clock;
  runtime::VirtualClock vclock;
};

}  // namespace qv::protocol
