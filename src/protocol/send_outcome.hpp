// What became of one chunk handed to the send path.
#pragma once

#include <string_view>

namespace qv::protocol {

enum class SendOutcome {
  Sent,              // encoded and queued, or kept in the PCM batch
  WaitingForServer,  // session ready, but no SERVER_READY yet or sending stopped; chunk unused
  NoConnection,      // no published client, or its session is not ready; chunk unused
};

constexpr std::string_view to_string(SendOutcome o) {
  switch (o) {
    case SendOutcome::Sent: return "Sent";
    case SendOutcome::WaitingForServer: return "WaitingForServer";
    case SendOutcome::NoConnection: return "NoConnection";
  }
  return "?";
}

}  // namespace qv::protocol
