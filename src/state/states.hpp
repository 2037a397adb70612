// The state enumerations shared by every subsystem. Their names travel to the
// web UI and appear in log lines, so to_string gives exactly those names.
#pragma once

#include <string_view>

namespace qv::state {

enum class RecordingState { Idle, Pending, Recording, Locked, Processing, Injecting };
enum class TriggerState { Idle, Pending, Recording, Locked };
enum class ConnectionState { Disconnected, Connecting, Connected, Reconnecting, Failed };

constexpr std::string_view to_string(RecordingState s) {
  switch (s) {
    case RecordingState::Idle: return "Idle";
    case RecordingState::Pending: return "Pending";
    case RecordingState::Recording: return "Recording";
    case RecordingState::Locked: return "Locked";
    case RecordingState::Processing: return "Processing";
    case RecordingState::Injecting: return "Injecting";
  }
  return "Idle";
}

constexpr std::string_view to_string(TriggerState s) {
  switch (s) {
    case TriggerState::Idle: return "Idle";
    case TriggerState::Pending: return "Pending";
    case TriggerState::Recording: return "Recording";
    case TriggerState::Locked: return "Locked";
  }
  return "Idle";
}

constexpr std::string_view to_string(ConnectionState s) {
  switch (s) {
    case ConnectionState::Disconnected: return "Disconnected";
    case ConnectionState::Connecting: return "Connecting";
    case ConnectionState::Connected: return "Connected";
    case ConnectionState::Reconnecting: return "Reconnecting";
    case ConnectionState::Failed: return "Failed";
  }
  return "Disconnected";
}

}  // namespace qv::state
