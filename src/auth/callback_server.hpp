// The one-shot loopback HTTP server that ends a browser sign-in. `start`
// binds 127.0.0.1 on a port the system picks and answers it; a thread of its
// own then waits for the browser's "GET /callback?token=...&refresh_token=..."
// and hands the tokens on as the payload text of the `auth_callback` event.
// Refused peers (403) and other paths (404) leave it waiting; a valid
// callback, a malformed token (400), a callback without a token, a read error
// or the end of its lifetime end it. Only the token's length is ever logged.
//
// Threading: start/stop may be called from any thread (they are serialised).
// The serve loop runs on its own thread ("auth_callback") and never on the
// io thread; `on_token` runs on that thread and must not block for long.
// Every wait (the lifetime, the 5 s read limit) is measured on the injected
// Clock, so tests advance a VirtualClock instead of sleeping.
// Lifetime: one server at a time: a new start closes the previous server
// first. The destructor stops the running server and joins its thread; the
// clock must outlive this object.
// Failure: start answers the operating system's error text when binding,
// reading the local address or creating the wake descriptor fails; no thread
// starts then. Failures while serving are logged and end the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/clock.hpp"

namespace qv::auth {

struct CallbackServerTiming {
  // A callback must come within this long of the start.
  std::chrono::nanoseconds lifetime = std::chrono::seconds(300);
  // The server notices its end of life at the first half-second tick past
  // the lifetime, as a polling loop would.
  std::chrono::nanoseconds tick = std::chrono::milliseconds(500);
  // A connected browser must send its request line within this long.
  std::chrono::nanoseconds read_limit = std::chrono::seconds(5);
};

class AuthCallbackServer {
 public:
  // Receives the event payload text: {"token":...,"refreshToken":...|null}.
  using OnToken = std::function<void(const std::string& payload)>;

  AuthCallbackServer(runtime::Clock& clock, OnToken on_token, CallbackServerTiming timing = {});
  ~AuthCallbackServer();
  AuthCallbackServer(const AuthCallbackServer&) = delete;
  AuthCallbackServer& operator=(const AuthCallbackServer&) = delete;

  // Closes any previous server (waiting for its thread), then binds and starts
  // a new one. Blocks only for that join, which the stop signal keeps short.
  std::expected<std::uint16_t, std::string> start();
  // Ends the running server, if any, and joins its thread.
  void stop();

  class Instance;

 private:
  runtime::Clock& clock_;
  OnToken on_token_;
  CallbackServerTiming timing_;
  std::mutex mutex_;
  std::unique_ptr<Instance> current_;
};

}  // namespace qv::auth
