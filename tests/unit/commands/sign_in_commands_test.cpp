// start_auth_callback_server and respond_device_remember through the
// dispatcher: a real loopback server whose callback reaches the pages and
// brings the main window forward, one server at a time; the answer to the
// service's device question with and without a published client.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "command_rig.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kToken = "aaaa.bbbbbbbbbbbbbbbb.cccccccc";

std::optional<tcp::socket> connect_to(boost::asio::io_context& io, std::uint16_t port) {
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  if (ec) return std::nullopt;
  timeval limit{5, 0};  // every read here is bounded
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return s;
}

// The whole response, read until the server closes the connection.
std::string round_trip(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  auto s = connect_to(io, port);
  if (!s) return "not connected";
  boost::asio::write(*s, boost::asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  boost::asio::read(*s, boost::asio::dynamic_buffer(out), ec);
  return out;
}

std::uint16_t start_server(CommandRig& rig) {
  auto r = rig.call("start_auth_callback_server");
  EXPECT_TRUE(r && *r) << (r && !*r ? r->error() : "no answer");
  return r && *r ? (**r).get<std::uint16_t>() : 0;
}

TEST(StartAuthCallbackServer, AnswersItsPortAndHandsTheCallbackToThePagesAndTheMainWindow) {
  CommandRig rig;
  int pool_jobs = 0;
  rig.deps.run_blocking = [&](std::function<void()> f) {
    ++pool_jobs;
    rig.runtime.run_blocking(std::move(f));
  };
  const std::uint16_t port = start_server(rig);
  ASSERT_NE(port, 0);
  EXPECT_EQ(pool_jobs, 1) << "the server is started off the io thread";

  const auto response = round_trip(port, "GET /callback?token=" + kToken + "&refresh_token=r1 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  auto* main = rig.shell.sim_window("main");
  ASSERT_TRUE(eventually([&] {
    rig.shell.run_pending();
    return !main->events().empty();
  }));
  const auto& [event, payload] = main->events().back();
  EXPECT_EQ(event, "auth_callback");
  ASSERT_TRUE(payload.is_string());
  EXPECT_EQ(nlohmann::json::parse(payload.get<std::string>()),
            (nlohmann::json{{"token", kToken}, {"refreshToken", "r1"}}));
  EXPECT_EQ(rig.shell.sim_window("overlay")->events().back().first, "auth_callback");
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->focused());
}

TEST(StartAuthCallbackServer, ANewStartClosesThePreviousServer) {
  LogCapture logs;
  CommandRig rig;
  const std::uint16_t first = start_server(rig);
  const std::uint16_t second = start_server(rig);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, first);
  boost::asio::io_context io;
  EXPECT_FALSE(connect_to(io, first).has_value()) << "the first server still listens";
  EXPECT_TRUE(round_trip(second, "GET /elsewhere HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(round_trip(second, "GET /callback HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(eventually([&] { return logs.contains("Auth callback via HTTP: no token in request"); }));
  EXPECT_TRUE(rig.shell.sim_window("main")->events().empty());
}

TEST(RespondDeviceRemember, AnswersNullWithOrWithoutAClientAndChecksItsArgument) {
  LogCapture logs;
  CommandRig rig;
  auto r = rig.call("respond_device_remember", {{"accepted", true}});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, nullptr);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Cannot respond to device remember prompt: no WebSocket client"));

  rig.app().streaming_client.set(protocol::WebSocketClient());
  ASSERT_TRUE(rig.call("respond_device_remember", {{"accepted", false}})->has_value());
  EXPECT_TRUE(logs.has(log::Level::Info, "DEVICE_REMEMBER_RESPONSE sent: accepted=false"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Device remember response sent: accepted=false"));

  EXPECT_FALSE(rig.call("respond_device_remember", {{"accepted", "yes"}})->has_value());
  EXPECT_FALSE(rig.call("respond_device_remember")->has_value());
}

}  // namespace
}  // namespace qv::test
