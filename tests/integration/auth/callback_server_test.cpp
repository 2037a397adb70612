// The sign-in callback server on real loopback sockets, with time on a
// VirtualClock: the lifetime and the read limit pass only when a test
// advances it.
#include "auth/callback_server.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using log::Level;

constexpr std::chrono::milliseconds kRealLimit{5000};
const std::string kToken = "header.payload.signature-0123456789";

class Client {
 public:
  // Connects from `source` (an IPv4 address of this host) when given.
  explicit Client(std::uint16_t port, const char* source = nullptr) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{5, 0};  // every read in a test is bounded
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // Everything the server sends until it closes (or the 5 s bound).
  std::string response() {
    std::string out;
    char buf[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string round_trip(std::uint16_t port, const std::string& request) {
  Client client(port);
  EXPECT_TRUE(client.connected());
  client.send(request);
  return client.response();
}

class CallbackServerTest : public ::testing::Test {
 protected:
  CallbackServerTest()
      : server_(clock_, [this](const std::string& payload) {
          std::lock_guard lock(mutex_);
          payloads_.push_back(payload);
        }) {}

  std::uint16_t start() {
    auto port = server_.start();
    EXPECT_TRUE(port.has_value()) << port.error();
    return port.value_or(0);
  }
  // Bounded wait for a log line written by the server thread.
  bool wait_for_log(const std::string& fragment) {
    const auto until = std::chrono::steady_clock::now() + kRealLimit;
    while (std::chrono::steady_clock::now() < until) {
      if (logs_.contains(fragment)) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  bool ended(std::uint16_t port) { return wait_for_log(fmt::format("Auth callback server on port {} shut down", port)); }
  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

  test::LogCapture logs_;
  runtime::VirtualClock clock_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
  AuthCallbackServer server_;
};

TEST_F(CallbackServerTest, PostIsNotFoundAndTheServerKeepsWaitingForTheCallback) {
  const auto port = start();
  EXPECT_TRUE(logs_.has(Level::Info, fmt::format("Auth callback server started on 127.0.0.1:{}", port)));
  EXPECT_EQ(round_trip(port, "POST /callback?token=" + kToken + " HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(round_trip(port, "GET /favicon.ico HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");

  const std::string ok = round_trip(port, "GET /callback?token=" + kToken + "&refresh_token=r%2B1 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(ok.find("Authentication Successful"), std::string::npos);
  ASSERT_TRUE(ended(port));
  EXPECT_EQ(payloads(), std::vector<std::string>{R"({"token":")" + kToken + R"(","refreshToken":"r+1"})"});
  EXPECT_TRUE(logs_.has(Level::Info, fmt::format("Auth callback via HTTP: token received (len={})", kToken.size())));
  for (const auto& record : logs_.records()) EXPECT_EQ(record.message.find(kToken), std::string::npos) << record.message;
}

TEST_F(CallbackServerTest, CallbackWithoutTokenShowsThePageAndEndsWithoutAnEvent) {
  const auto port = start();
  const std::string ok = round_trip(port, "GET /callback HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(ended(port));
  EXPECT_TRUE(logs_.has(Level::Warn, "Auth callback via HTTP: no token in request"));
  EXPECT_TRUE(payloads().empty());
}

TEST_F(CallbackServerTest, MalformedTokenIsABadRequestAndEndsWithoutAnEvent) {
  const auto port = start();
  EXPECT_EQ(round_trip(port, "GET /callback?token=only.one-dot-but-long-enough HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(ended(port));
  EXPECT_TRUE(logs_.has(Level::Warn, "Auth callback rejected malformed token (dots=1, len=28)"));
  EXPECT_TRUE(payloads().empty());
}

// An escaped line break in either token would become a header line of the
// pages' authenticated requests: refused, and only the token's shape logged.
TEST_F(CallbackServerTest, TokensWithOtherCharactersAreBadRequestsAndLoggedWithoutTheirValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"token=aa.bb.cc%0D%0AX-Injected:%20yes", "Auth callback rejected malformed token (dots=2, len=25)"},
      {"token=" + kToken + "%20", "Auth callback rejected malformed token (dots=2, len=36)"},
      {"token=" + kToken + "&refresh_token=r%0D%0AX-Injected:%20yes", "Auth callback rejected malformed refresh token (len=18)"},
      {"token=" + kToken + "&refresh_token=r%C3%A9", "Auth callback rejected malformed refresh token (len=3)"},
      {"token=" + kToken + "&refresh_token=r%7F", "Auth callback rejected malformed refresh token (len=2)"},
  };
  for (const auto& [query, refusal] : cases) {
    SCOPED_TRACE(query);
    const auto port = start();
    EXPECT_EQ(round_trip(port, "GET /callback?" + query + " HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(ended(port));
    EXPECT_TRUE(logs_.has(Level::Warn, refusal));
    for (const auto& r : logs_.records()) EXPECT_EQ(r.message.find("Injected"), std::string::npos) << r.message;
  }
  EXPECT_TRUE(payloads().empty());
}

TEST_F(CallbackServerTest, RequestLargerThanTheBufferIsJudgedByItsLine) {
  const auto port = start();
  const std::string big = "GET /callback?token=" + kToken + " HTTP/1.1\r\nX-Pad: " + std::string(12000, 'p') + "\r\n\r\n";
  EXPECT_TRUE(round_trip(port, big).starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(ended(port));
  ASSERT_EQ(payloads().size(), 1u);
}

TEST_F(CallbackServerTest, RequestLineArrivingInPiecesIsReadToItsEnd) {
  const auto port = start();
  Client client(port);
  client.send("GET /call");
  ASSERT_TRUE(wait_for_log("Auth callback connection from 127.0.0.1:"));
  client.send("back?token=" + kToken + " HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(client.response().starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(ended(port));
  EXPECT_EQ(payloads().size(), 1u);
}

TEST_F(CallbackServerTest, SilentClientEndsTheServerAtTheReadLimit) {
  const auto port = start();
  Client client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(wait_for_log("Auth callback connection from 127.0.0.1:"));
  // The accept wait's timer is gone once the connection is taken; the read's is the one pending.
  ASSERT_TRUE(clock_.wait_for_pending(1, kRealLimit));
  clock_.advance(4999ms);
  clock_.advance(1ms);
  ASSERT_TRUE(ended(port));
  EXPECT_TRUE(logs_.has(Level::Warn, "Auth callback read error: Resource temporarily unavailable (os error 11)"));
  EXPECT_EQ(client.response(), "");
}

TEST_F(CallbackServerTest, LifetimeEndsAtTheFirstTickPastThreeHundredSeconds) {
  const auto port = start();
  ASSERT_TRUE(clock_.wait_for_pending(1, kRealLimit));
  clock_.advance(300s);
  // Still serving at exactly 300 s.
  EXPECT_EQ(round_trip(port, "HEAD / HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");
  ASSERT_TRUE(clock_.wait_for_pending(1, kRealLimit));
  clock_.advance(500ms);
  ASSERT_TRUE(ended(port));
  EXPECT_TRUE(logs_.has(Level::Info, "Auth callback server timed out after 300s"));
  EXPECT_FALSE(Client(port).connected());
}

TEST_F(CallbackServerTest, NewServerClosesThePreviousOne) {
  const auto first = start();
  const auto second = start();
  EXPECT_TRUE(ended(first));
  EXPECT_FALSE(Client(first).connected());
  EXPECT_TRUE(round_trip(second, "GET /callback?token=" + kToken + " HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(ended(second));
}

// A peer on another address of this host reaches 127.0.0.1 but is refused.
TEST_F(CallbackServerTest, ForeignAddressIsForbiddenAndTheServerKeepsWaiting) {
  std::string foreign;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      if (!std::string(text).starts_with("127.")) foreign = text;
    }
    ::freeifaddrs(list);
  }
  if (foreign.empty()) GTEST_SKIP() << "this host has no IPv4 address outside 127.0.0.0/8";
  const auto port = start();
  Client client(port, foreign.c_str());
  if (!client.connected()) GTEST_SKIP() << "this host does not route " << foreign << " to the loopback";
  client.send("GET /callback?token=" + kToken + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.response(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(wait_for_log("Auth callback rejected non-loopback peer: " + foreign + ":"));
  EXPECT_TRUE(round_trip(port, "GET /callback?token=" + kToken + " HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(payloads().size(), 1u);
}

}  // namespace
}  // namespace qv::auth
