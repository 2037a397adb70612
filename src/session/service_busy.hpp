// A busy notice of the recognition service (ERROR 503, routed as
// SERVICE_BUSY): the UI is told, and the live recording whose round the
// notice names ends through the abort path (microphone released, power
// assertion ended, overlay hidden, `recording_stopped ""`). A stop already
// waiting for that recording's text sees its session end and stops waiting.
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
  EndLive,     // the notice names the live round of a recording not yet typing
  NotifyOnly,  // no round named, or the named round is already typing its text
  Stale,       // names a round that is not the live one (earlier, discarded, or none live)
};

// Pure: `live_round` and `live_state` describe the live session (none and
// Idle when nothing is live).
BusyVerdict decide_busy(std::optional<std::string_view> notice_round, std::optional<std::string_view> live_round,
                        state::RecordingState live_state);

// The router's busy handler. `deps` must outlive every connection.
void handle_service_busy(RecordingDeps& deps, const protocol::TranscriptionResult& notice);

}  // namespace qv::session
