// A busy notice of the recognition service (ERROR 503, routed as
// SERVICE_BUSY): the UI is told, and a live recording still capturing
// (Recording or Locked) whose round the notice names, or any such recording
// when the notice names none, ends through the abort path (microphone
// released, power assertion ended, overlay hidden, `recording_stopped ""`).
// With nothing live every notice is shown; one naming an earlier round while
// another recording is live is only logged.
// A stop already waiting for the named round's text stops waiting and
// delivers the text it holds (typed, or offered for copying).
// Log target murmelin_lib::commands.
//
// Threading: `handle_service_busy` runs on the io thread (the router calls it
// from the connection's reader) and never waits. Failure: none; every notice
// is logged once.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/messages.hpp"
#include "session/recording_ports.hpp"

namespace qv::session {

enum class BusyVerdict {
  EndLive,     // names the live round, or no round, while the recording still captures
  TakeText,    // names the live round while its stop waits for text
  NotifyOnly,  // nothing is live, names no round and nothing captures, or the named round is typing
  Stale,       // names a round other than the live recording's (earlier or discarded)
};

// Pure: `live_round` and `live_state` describe the live session (none and
// Idle when nothing is live).
BusyVerdict decide_busy(std::optional<std::string_view> notice_round, std::optional<std::string_view> live_round,
                        state::RecordingState live_state);

// The router's busy handler. `deps` must outlive every connection.
void handle_service_busy(RecordingDeps& deps, const protocol::TranscriptionResult& notice);

}  // namespace qv::session
