#include "support/received_rounds.hpp"

namespace qv::test {
namespace {

bool is_text_of(const ReceivedFrame& f, const char* type) {
  return !f.binary && f.data.find(std::string(R"("type":")") + type + '"') != std::string::npos;
}

}  // namespace

std::vector<ReceivedRound> received_rounds(const std::vector<ReceivedFrame>& frames) {
  std::vector<ReceivedRound> out;
  for (const auto& f : frames) {
    if (is_text_of(f, "START_MIC")) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) continue;
    auto& r = out.back();
    if (f.binary) (r.stop_seq ? r.audio_after_stop : r.audio_before_stop) += 1;
    else if (is_text_of(f, "STOP_MIC"))
      r.stop_seq = nlohmann::json::parse(f.data)["payload"]["last_packet_seq"].get<int>();
  }
  return out;
}

::testing::AssertionResult ping_barrier(FakeService& service, std::chrono::milliseconds limit) {
  service.send_json({{"type", "PING"}, {"session_id", service.current_session()}});
  if (service.wait_for_text("PONG", limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the client never answered the PING";
}

}  // namespace qv::test
