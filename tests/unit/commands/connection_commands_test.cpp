// Connection and device commands: the microphone list reconciled with the
// hardware, the listing's failures, the published client replaced and
// removed, and the endpoint test's time limit on the virtual clock.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "command_rig.hpp"
#include "commands/mic_config.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using commands::Args;
using config::MicPreference;

audio::AudioDevice device(std::string id) {
  audio::AudioDevice d;
  d.id = d.name = std::move(id);
  return d;
}

TEST(MicConfig, ReconcilesTheSavedListWithTheDevicesPresent) {
  const std::string def = config::kSystemDefaultDeviceId;
  struct Case {
    std::vector<MicPreference> saved;
    std::vector<std::string> present;
    std::vector<MicPreference> want;
  };
  const Case cases[] = {
      // Unplugged entries go, the default comes first, new devices are appended enabled.
      {{{"A", false}, {"X", true}}, {"A", "B"}, {{def, true}, {"A", false}, {"B", true}}},
      // A saved default keeps its place and its flag.
      {{{"A", true}, {def, false}}, {"A"}, {{"A", true}, {def, false}}},
      // Nothing listed: only the default remains.
      {{{"A", true}}, {}, {{def, true}}},
      {{}, {"B", "A"}, {{def, true}, {"B", true}, {"A", true}}},
  };
  for (const auto& c : cases) {
    std::vector<audio::AudioDevice> devices;
    for (auto& id : c.present) devices.push_back(device(id));
    EXPECT_EQ(commands::reconcile_mic_preferences(c.saved, devices), c.want);
  }
}

TEST(DeviceCommands, ListingFailuresAnswerAsEachCommandSays) {
  CommandRig rig;
  config::Settings s;
  s.mic_preferences = {{"A", false}};
  rig.app().store_settings(s);
  rig.deps.voice.list_input_devices = []() -> Result<std::vector<audio::AudioDevice>> {
    return std::unexpected(AppError(AudioError{AudioError::Kind::DeviceEnumeration, "no sound server"}));
  };
  auto listed = rig.call("get_audio_devices");
  ASSERT_TRUE(listed && !*listed);
  EXPECT_NE(listed->error().find("no sound server"), std::string::npos);
  EXPECT_EQ(**rig.call("check_microphone_available"), false);
  auto config = rig.call("get_mic_config");
  ASSERT_TRUE(config && *config);
  EXPECT_EQ((*config)->dump(), R"({"devices":[],"preferences":[{"device_id":"__system_default__","enabled":true}]})");
  // The reconciliation is not stored.
  EXPECT_EQ(rig.app().read_settings().mic_preferences, s.mic_preferences);

  rig.deps.voice.list_input_devices = []() -> Result<std::vector<audio::AudioDevice>> {
    throw std::runtime_error("driver crashed");
  };
  auto joined = rig.call("check_microphone_available");
  ASSERT_TRUE(joined && !*joined);
  EXPECT_EQ(joined->error(), "Task join error: driver crashed");
}

TEST(DeviceCommands, ListTheDevicesWithTheirFields) {
  CommandRig rig;
  rig.deps.voice.list_input_devices = []() -> Result<std::vector<audio::AudioDevice>> {
    auto usb = device("USB");
    usb.is_default = true;
    usb.sample_rates = {16000};
    return std::vector<audio::AudioDevice>{usb};
  };
  EXPECT_EQ((**rig.call("get_audio_devices")).dump(),
            R"([{"id":"USB","name":"USB","is_default":true,"sample_rates":[16000],"max_channels":1}])");
  EXPECT_EQ(**rig.call("check_microphone_available"), true);
}

TEST(ConnectionCommands, ConnectPublishesAndDisconnectsAReplacedClient) {
  CommandRig rig;
  auto& app = rig.app();
  app.set_auth_token("tok");
  config::Settings s;
  s.model = "  ";
  app.store_settings(s);
  app.streaming_client.set(protocol::WebSocketClient());
  auto r = rig.call("connect_websocket");
  ASSERT_TRUE(r && *r) << r->error();
  EXPECT_EQ(rig.streaming.disconnects.load(), 1u);
  EXPECT_EQ(rig.streaming.handlers.load(), 1);
  ASSERT_EQ(rig.streaming.configs.size(), 1u);
  EXPECT_EQ(rig.streaming.configs[0].model, "  ");
  EXPECT_EQ(rig.streaming.configs[0].access_token, "tok");
  EXPECT_TRUE(app.streaming_client.get().has_value());
  EXPECT_EQ(rig.events.names(), (std::vector<std::string>{"websocket_connected"}));

  // A failed connect leaves the published client as it was.
  rig.streaming.connect_error = AppError::state("refused");
  auto failed = rig.call("connect_websocket");
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ(rig.streaming.disconnects.load(), 1u);
  EXPECT_TRUE(app.streaming_client.get().has_value());

  ASSERT_TRUE(rig.call("disconnect_websocket")->has_value());
  ASSERT_TRUE(rig.call("disconnect_websocket")->has_value());
  EXPECT_EQ(rig.streaming.disconnects.load(), 2u);
  EXPECT_FALSE(app.streaming_client.get().has_value());
  EXPECT_EQ(rig.events.names(),
            (std::vector<std::string>{"websocket_connected", "websocket_disconnected", "websocket_disconnected"}));
}

// The UI's own connection, like a recording's, signs the user out when the
// service withdraws its token after authentication, and is closed.
TEST(ConnectionCommands, TokenWithdrawnOnTheUisConnectionSignsOutAndClosesIt) {
  CommandRig rig;
  auto& app = rig.app();
  app.set_auth_token("tok");
  ASSERT_TRUE(rig.call("connect_websocket")->has_value());
  auto client = app.streaming_client.get();
  ASSERT_TRUE(client && client->connection());
  client->connection()->token_rejected.set({});
  ASSERT_TRUE(eventually([&] { return rig.streaming.disconnects.load() == 1u; }));
  EXPECT_FALSE(app.get_auth_token());
  EXPECT_FALSE(app.streaming_client.get());
  EXPECT_EQ(rig.events.names(), (std::vector<std::string>{"websocket_connected", "connection_state_changed",
                                                          "auth_token_invalid", "connection_state_changed"}));
}

TEST(TestWebsocketConnection, AnEndpointThatNeverUpgradesTimesOutAfterTenSeconds) {
  LogCapture logs;
  CommandRig rig;
  // Takes the connection but never answers the upgrade.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = silent.local_endpoint().port();
  rig.deps.websocket_url = [port] { return "ws://127.0.0.1:" + std::to_string(port) + "/ws/audio"; };
  std::optional<commands::CommandResult> out;
  ASSERT_TRUE(rig.dispatcher.invoke_handler({.name = "test_websocket_connection", .window = "main"},
                                            [&](auto r) { out = r; }));
  ASSERT_TRUE(rig.clock.wait_for_pending(1, std::chrono::seconds(5)));
  rig.clock.advance(std::chrono::milliseconds(9'999));
  rig.shell.run_pending();
  EXPECT_FALSE(out.has_value());
  rig.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(eventually([&] {
    rig.shell.run_pending();
    return out.has_value();
  }));
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error(), "Connection timed out after 10 seconds");
  EXPECT_TRUE(logs.has(log::Level::Error, "WebSocket connection timed out after 10 seconds"));
}

TEST(TestWebsocketConnection, AnswersTheFailureOfAClosedPort) {
  CommandRig rig;
  boost::asio::io_context io;
  std::uint16_t port = 0;
  {
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  rig.deps.websocket_url = [port] { return "ws://127.0.0.1:" + std::to_string(port) + "/ws/audio"; };
  auto r = rig.call("test_websocket_connection");
  ASSERT_TRUE(r && !*r);
  EXPECT_TRUE(r->error().starts_with("Connection failed: ")) << r->error();
}

}  // namespace
}  // namespace qv::test
