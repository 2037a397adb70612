// The pure pieces of the client: URLs, AUTH contents, filters, freshness.
#include <gtest/gtest.h>

#include "protocol/client_config.hpp"
#include "protocol/connection_tasks.hpp"
#include "protocol/heartbeat.hpp"
#include "protocol/ws_url.hpp"

namespace qv::protocol {
namespace {

TEST(WsUrl, Parts) {
  auto u = parse_ws_url("wss://svc.example.com/ws/audio?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (WsUrl{true, "svc.example.com", "443", "svc.example.com", "/ws/audio?x=1", false}));
  u = parse_ws_url("ws://127.0.0.1:8080");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (WsUrl{false, "127.0.0.1", "8080", "127.0.0.1:8080", "/", true}));
  u = parse_ws_url("WSS://user:pw@[::1]:9/a");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (WsUrl{true, "::1", "9", "[::1]:9", "/a", true}));
  for (const char* bad : {"http://x/", "ws://", "ws://h:99999/", "ws://h:1x/", "ws://[::1/", "noscheme"})
    EXPECT_FALSE(parse_ws_url(bad)) << bad;
}

// The connection goes where the credential rule looked, or nowhere: what
// readers of addresses disagree on is refused with the reason.
TEST(WsUrl, FormsReadersDisagreeOnAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"ws://127.0.0.1\\@evil.example/ws/audio", "the address holds a backslash"},
      {"ws:127.0.0.1/ws/audio", "the address lacks \"//\" after the scheme"},
      {"ws:/127.0.0.1/ws/audio", "the address lacks \"//\" after the scheme"},
      {"ws:///evil.example/ws/audio", "the address has more than two slashes after the scheme"},
      {"ws://127.0.0.1 @evil.example/ws", "the address holds a blank or a control character"},
      {"ws://127.0.0.1\t@evil.example/ws", "the address holds a blank or a control character"},
      {"ws://evil.example/ws\r\nX: y", "the address holds a blank or a control character"},
  };
  for (const auto& [url, why] : cases) {
    const auto u = parse_ws_url(url);
    ASSERT_FALSE(u) << url << " -> " << u->host;
    EXPECT_EQ(u.error(), why) << url;
  }
  // Readers agree on the normal form: the host the rule judges is the one connected to.
  const auto u = parse_ws_url("ws://me:pw@127.0.0.1:9/a/../ws?x#y");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (WsUrl{false, "127.0.0.1", "9", "127.0.0.1:9", "/ws?x", true}));
}

TEST(WsUrl, LogFormDropsUserInfo) {
  EXPECT_EQ(url_for_log("wss://user:secret@host:1/p?q"), "wss://host:1/p?q");
  EXPECT_EQ(url_for_log("wss://host/p@x"), "wss://host/p@x");
}

TEST(AuthMessage, CredentialChoice) {
  ClientConfig c = default_client_config();
  EXPECT_EQ(auth_token_of(c), "anonymous");
  c.api_key = "key";
  EXPECT_EQ(auth_token_of(c), "key");
  c.access_token = "tok";
  EXPECT_EQ(auth_token_of(c), "tok");
  auto m = build_auth_message(c, std::nullopt, "Etc/UTC");
  EXPECT_EQ(m.type, ClientMessageType::AUTH);
  EXPECT_FALSE(m.session_id);
  EXPECT_EQ(m.payload->token, "tok");
  EXPECT_EQ(m.payload->client_version, "1.0.0");
  EXPECT_EQ(m.payload->platform, "macos");
  EXPECT_FALSE(m.payload->device_name);
  EXPECT_EQ(m.payload->timezone, "Etc/UTC");
}

TEST(AuthMessage, TimeZoneSources) {
  const std::optional<std::string> link = "/usr/share/zoneinfo/Europe/Berlin";
  EXPECT_EQ(timezone_from(":Europe/Paris", link), "Europe/Paris");
  EXPECT_EQ(timezone_from("  Asia/Tokyo \n", link), "Asia/Tokyo");
  EXPECT_EQ(timezone_from(":", link), "Europe/Berlin");
  EXPECT_EQ(timezone_from("   ", link), "Europe/Berlin");
  EXPECT_EQ(timezone_from(std::nullopt, link), "Europe/Berlin");
  EXPECT_EQ(timezone_from(std::nullopt, "/etc/UTC"), std::nullopt);
  EXPECT_EQ(timezone_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ClientConfigDefaults, MatchTheRecord) {
  auto c = default_client_config();
  EXPECT_FALSE(c.url.empty());
  EXPECT_EQ(c.language, "auto");
  EXPECT_EQ(c.model, "whisper-1");
  EXPECT_EQ(c.mode, "normal");
  EXPECT_EQ(c.opus_bitrate_bps, 24000u);
  EXPECT_EQ(c.opus_frame_ms, 20);
  EXPECT_EQ(c.opus_max_frame_ms, 20);
  EXPECT_TRUE(c.enable_correction && c.force_opus_transport);
  EXPECT_FALSE(c.opus_adaptive || c.realtime_partial || c.api_key || c.access_token);
  EXPECT_EQ(voice_mode_name(config::VoiceMode::Whisper), "whisper");
  EXPECT_EQ(voice_mode_name(config::VoiceMode::Normal), "normal");
}

TEST(Filters, SessionAndRound) {
  using O = std::optional<std::string>;
  EXPECT_TRUE(passes_session_filter(O{}, O{"a"}));
  EXPECT_TRUE(passes_session_filter(O{"a"}, O{}));
  EXPECT_TRUE(passes_session_filter(O{"a"}, O{"a"}));
  EXPECT_FALSE(passes_session_filter(O{"b"}, O{"a"}));
  EXPECT_TRUE(passes_round_filter(O{"r2"}, O{}));
  EXPECT_TRUE(passes_round_filter(O{}, O{"r1"}));
  EXPECT_FALSE(passes_round_filter(O{"r2"}, O{"r1"}));
}

// What tells a round that its connection will deliver nothing more.
TEST(ConnectionGone, AnyEndOrAWithdrawnToken) {
  WebSocketClient client;
  EXPECT_TRUE(client.connection_gone()) << "never connected";
  struct Case {
    const char* id;
    void (*end)(Connection&);
  };
  const Case cases[] = {
      {"writer ended, stale or disconnected", [](Connection& c) { c.connected = false; }},
      {"reader ended", [](Connection& c) { c.reader_ended = true; }},
      {"token withdrawn", [](Connection& c) { c.token_withdrawn = true; }},
  };
  for (const auto& c : cases) {
    auto conn = std::make_shared<Connection>();
    conn->connected = true;
    client.replace_connection(conn);
    EXPECT_FALSE(client.connection_gone()) << c.id;
    c.end(*conn);
    EXPECT_TRUE(client.connection_gone()) << c.id;
  }
  client.replace_connection(nullptr);
  EXPECT_TRUE(client.connection_gone()) << "disconnected";
}

TEST(Heartbeat, Freshness) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const milliseconds stale{45'000};
  EXPECT_FALSE(is_connection_fresh(std::nullopt, now, stale));
  EXPECT_TRUE(is_connection_fresh(now - seconds(30), now, stale));
  EXPECT_TRUE(is_connection_fresh(now - milliseconds(44'999), now, stale));
  EXPECT_FALSE(is_connection_fresh(now - seconds(45), now, stale));
}

}  // namespace
}  // namespace qv::protocol
