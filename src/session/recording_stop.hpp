// Ending a recording: with a result (stop), without one (discard), or because
// no microphone works any more (abort). Each acts only on the live session
// and every ending releases the microphone, ends the power assertion and
// returns the states to Idle. Log target murmelin_lib::commands.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "session/recording_ports.hpp"
#include "session/recording_start.hpp"

namespace qv::session {

// The REST base for voice translation: trimmed; for http(s) the host
// "localhost" becomes "127.0.0.1" and trailing "/" are removed.
std::string resolve_api_base_url(std::string_view base);

// Answers the final text (empty when nothing was recognised or nothing was
// live). `expected`: the session the caller acts for; none means whatever
// is live (shortcut, UI button).
boost::asio::awaitable<std::string> stop_recording(RecordingDeps& deps, RecordingGuards& guards,
                                                   std::optional<SessionId> expected = {});

// Throws away `session` (the trigger's cancel gesture). Nothing happens when
// it is no longer the live session.
boost::asio::awaitable<void> discard_recording(RecordingDeps& deps, SessionId session);

// Ends the recording after the microphone failed for good: `session` when
// given (nothing happens once it is no longer live), else the live one.
boost::asio::awaitable<void> abort_recording_on_mic_failure(RecordingDeps& deps, std::string message,
                                                            std::optional<SessionId> session = {});

}  // namespace qv::session
