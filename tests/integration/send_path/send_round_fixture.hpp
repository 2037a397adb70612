// A round on a client connected to the fake service, and what the service
// received of it.
#pragma once

#include <cmath>
#include <numbers>

#include "../streaming/streaming_fixture.hpp"
#include "protocol/send_path.hpp"
#include "support/received_rounds.hpp"

namespace qv::protocol {

// 40 ms of a tone, different for every chunk index.
inline audio::AudioChunk tone_chunk(int index, std::size_t samples = 640) {
  audio::AudioChunk c;
  c.sample_rate = 16000;
  for (std::size_t i = 0; i < samples; ++i)
    c.samples.push_back(0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * (200 + 10 * index) * i / 16000.0)));
  return c;
}

class SendPathRound : public StreamingTest {
 protected:
  // Connected, round started, SERVER_READY received.
  WebSocketClient start_round(test::FakeService& fake, bool opus) {
    auto client = make_client(fake.url(), fast());
    auto results = connect_now(client);
    EXPECT_TRUE(results.has_value());
    begin_round(client, opus, "r1");
    EXPECT_TRUE(eventually([&] { return client.server_ready(); }));
    return client;
  }
  // The audio path prepared, then START_MIC naming the round.
  void begin_round(const WebSocketClient& client, bool opus, const std::string& round) {
    EXPECT_TRUE(begin_audio_round(client, {.opus_transport = opus}).has_value());
    ClientPayload start;
    start.round_id = round;
    start.format = opus ? "opus" : "pcm";
    EXPECT_TRUE(send_now(client, {ClientMessageType::START_MIC, client.get_active_session_id(), now_ms(), start}));
  }
  std::optional<std::uint64_t> stop_round(const WebSocketClient& client) {
    stop_audio_sending(client);
    auto finished = finish_audio_round(client);
    EXPECT_TRUE(finished.has_value());
    auto sent = io.run(send_stop_mic(client), 5s);
    if (!sent || !sent->has_value()) return std::nullopt;
    return **sent;
  }
  // Binary frames of the first connection up to its STOP_MIC, and whether
  // anything binary came after it.
  static std::vector<std::string> audio_before_stop(const std::vector<test::ReceivedFrame>& frames, bool& audio_after) {
    std::vector<std::string> out;
    bool stopped = false;
    audio_after = false;
    for (const auto& f : frames) {
      if (!f.binary && f.data.find(R"("type":"STOP_MIC")") != std::string::npos) stopped = true;
      else if (f.binary && stopped) audio_after = true;
      else if (f.binary) out.push_back(f.data);
    }
    return out;
  }
};

}  // namespace qv::protocol
