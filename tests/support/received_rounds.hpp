// What the fake service received, read as recording rounds, and a barrier
// that lets a test know every frame the client wrote so far has arrived.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_service.hpp"

namespace qv::test {

// One round, from its START_MIC to the next: the audio frames before its
// STOP_MIC, that STOP_MIC's last_packet_seq (absent when none came), and the
// audio frames after it.
struct ReceivedRound {
  int audio_before_stop = 0;
  std::optional<int> stop_seq;
  int audio_after_stop = 0;
};

// Frames before the first START_MIC belong to no round and are left out.
std::vector<ReceivedRound> received_rounds(const std::vector<ReceivedFrame>& frames);

// Sends the client a PING and waits for its PONG: every frame the client
// wrote before it read the PING (and so before it handled any earlier frame
// of the service) has then arrived.
::testing::AssertionResult ping_barrier(FakeService& service,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace qv::test
