#include "auth/callback_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include <fmt/format.h>

#include "auth/callback_request.hpp"
#include "auth/socket_wait.hpp"
#include "core/log/log.hpp"
#include "runtime/named_thread.hpp"

namespace qv::auth {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
constexpr std::size_t kReceiveBytes = 8192;
constexpr int kBacklog = 128;

struct Listener {
  UniqueFd fd;
  std::uint16_t port = 0;
};

std::expected<Listener, std::string> bind_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), kBacklog) != 0)
    return std::unexpected(os_error_text(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(os_error_text(errno));
  return Listener{std::move(fd), ntohs(addr.sin_port)};
}

struct Peer {
  boost::asio::ip::address address;
  std::uint16_t port = 0;
  std::string text() const {
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), port);
    return fmt::format("{}:{}", address.to_string(), port);
  }
};

Peer peer_of(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    return {boost::asio::ip::address_v6(bytes), ntohs(in6.sin6_port)};
  }
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
  return {boost::asio::ip::address_v4(ntohl(in4.sin_addr.s_addr)), ntohs(in4.sin_port)};
}

// Write failures are ignored: the browser may already have gone.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closing with unread input makes the kernel reset the connection, which can
// throw away the answer before the browser reads it: end our side, drop what
// has arrived, then close.
void finish_connection(UniqueFd conn) {
  ::shutdown(conn.get(), SHUT_WR);
  char sink[4096];
  while (::recv(conn.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

std::string seconds_text(std::chrono::nanoseconds d) {
  return fmt::format("{}s", std::chrono::duration<double>(d).count());
}

}  // namespace

class AuthCallbackServer::Instance {
 public:
  Instance(runtime::Clock& clock, const OnToken& on_token, CallbackServerTiming timing, Listener listener)
      : clock_(clock), on_token_(on_token), timing_(timing), listener_(std::move(listener)), waiter_(clock) {}

  ~Instance() {
    waiter_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> run() {
    if (!waiter_.error().empty()) return std::unexpected(waiter_.error());
    auto thread = runtime::start_named_thread("auth_callback", [this] { serve(); });
    if (!thread) return std::unexpected(thread.error().message());
    thread_ = std::move(*thread);
    return {};
  }

 private:
  enum class Next { KeepWaiting, End };
  struct Head {
    std::string bytes;
    std::string error;  // empty when read
    bool stopped = false;
  };

  void serve();
  Next accept_one();
  Next handle(UniqueFd conn, const Peer& peer);
  Next answer_callback(int fd, const std::string& line);
  Head read_request_head(int fd);

  runtime::Clock& clock_;
  OnToken on_token_;
  CallbackServerTiming timing_;
  Listener listener_;
  SocketWaiter waiter_;
  std::thread thread_;
};

void AuthCallbackServer::Instance::serve() {
  // Waiting ends at the first half-second tick strictly past the lifetime.
  const runtime::SteadyTime end_at = clock_.now_steady() + timing_.lifetime + timing_.tick;
  while (true) {
    const WaitResult w = waiter_.wait_readable(listener_.fd.get(), end_at);
    if (w == WaitResult::TimedOut) {
      QV_INFO(kTarget, "Auth callback server timed out after {}", seconds_text(timing_.lifetime));
      break;
    }
    if (w == WaitResult::Stopped) break;
    if (w == WaitResult::Failed) {
      QV_ERROR(kTarget, "Auth callback server accept error: {}", os_error_text(errno));
      break;
    }
    if (accept_one() == Next::End) break;
  }
  // Closed before it is reported, so whoever reads the line finds the port refusing.
  listener_.fd = UniqueFd();
  QV_INFO(kTarget, "Auth callback server on port {} shut down", listener_.port);
}

AuthCallbackServer::Instance::Next AuthCallbackServer::Instance::accept_one() {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  UniqueFd conn(::accept4(listener_.fd.get(), reinterpret_cast<sockaddr*>(&storage), &len, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!conn) {
    const int err = errno;
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED) return Next::KeepWaiting;
    QV_ERROR(kTarget, "Auth callback server accept error: {}", os_error_text(err));
    return Next::End;
  }
  return handle(std::move(conn), peer_of(storage));
}

AuthCallbackServer::Instance::Next AuthCallbackServer::Instance::handle(UniqueFd conn, const Peer& peer) {
  QV_INFO(kTarget, "Auth callback connection from {}", peer.text());
  if (!is_loopback_peer(peer.address)) {
    QV_WARN(kTarget, "Auth callback rejected non-loopback peer: {}", peer.text());
    send_all(conn.get(), forbidden_response());
    finish_connection(std::move(conn));
    return Next::KeepWaiting;
  }
  const Head head = read_request_head(conn.get());
  if (head.stopped) return Next::End;
  if (!head.error.empty()) {
    QV_WARN(kTarget, "Auth callback read error: {}", head.error);
    return Next::End;
  }
  const std::string line = first_request_line(head.bytes);
  if (!is_callback_request(line)) {
    send_all(conn.get(), not_found_response());
    finish_connection(std::move(conn));
    return Next::KeepWaiting;
  }
  const Next next = answer_callback(conn.get(), line);
  finish_connection(std::move(conn));
  return next;
}

AuthCallbackServer::Instance::Next AuthCallbackServer::Instance::answer_callback(int fd, const std::string& line) {
  const CallbackTokens tokens = parse_callback_query(line);
  if (tokens.token && !is_well_formed_token(*tokens.token)) {
    QV_WARN(kTarget, "Auth callback rejected malformed token (dots={}, len={})", count_dots(*tokens.token),
            tokens.token->size());
    send_all(fd, bad_request_response());
    return Next::End;
  }
  if (tokens.refresh_token && !is_well_formed_refresh_token(*tokens.refresh_token)) {
    QV_WARN(kTarget, "Auth callback rejected malformed refresh token (len={})", tokens.refresh_token->size());
    send_all(fd, bad_request_response());
    return Next::End;
  }
  send_all(fd, success_response());
  if (!tokens.token) {
    QV_WARN(kTarget, "Auth callback via HTTP: no token in request");
    return Next::End;
  }
  QV_INFO(kTarget, "Auth callback via HTTP: token received (len={})", tokens.token->size());
  if (on_token_) on_token_(callback_payload(*tokens.token, tokens.refresh_token));
  return Next::End;
}

// Reads until the request line is complete (its LF), 8192 bytes have come,
// or the browser closes; all within the read limit.
AuthCallbackServer::Instance::Head AuthCallbackServer::Instance::read_request_head(int fd) {
  Head head;
  const runtime::SteadyTime deadline = clock_.now_steady() + timing_.read_limit;
  char buffer[kReceiveBytes];
  while (head.bytes.size() < kReceiveBytes && head.bytes.find('\n') == std::string::npos) {
    const WaitResult w = waiter_.wait_readable(fd, deadline);
    if (w == WaitResult::Stopped) return Head{{}, {}, true};
    if (w == WaitResult::TimedOut) return Head{{}, os_error_text(EAGAIN), false};
    if (w == WaitResult::Failed) return Head{{}, os_error_text(errno), false};
    const ssize_t n = ::recv(fd, buffer, kReceiveBytes - head.bytes.size(), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Head{{}, os_error_text(errno), false};
    }
    head.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

AuthCallbackServer::AuthCallbackServer(runtime::Clock& clock, OnToken on_token, CallbackServerTiming timing)
    : clock_(clock), on_token_(std::move(on_token)), timing_(timing) {}

AuthCallbackServer::~AuthCallbackServer() { stop(); }

void AuthCallbackServer::stop() {
  std::lock_guard lock(mutex_);
  current_.reset();
}

std::expected<std::uint16_t, std::string> AuthCallbackServer::start() {
  std::lock_guard lock(mutex_);
  current_.reset();
  auto listener = bind_loopback();
  if (!listener) return std::unexpected(listener.error());
  const std::uint16_t port = listener->port;
  QV_INFO(kTarget, "Auth callback server started on 127.0.0.1:{}", port);
  auto instance = std::make_unique<Instance>(clock_, on_token_, timing_, std::move(*listener));
  if (auto started = instance->run(); !started) return std::unexpected(started.error());
  current_ = std::move(instance);
  return port;
}

}  // namespace qv::auth
