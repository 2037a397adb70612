// Turning a trigger into a live recording: claim the session, remember the
// target application, open the microphone on its own thread, show the
// overlay at once, then make sure a connection exists and open the round.
// Log target murmelin_lib::commands.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "session/recording_guards.hpp"
#include "session/recording_ports.hpp"

namespace qv::session {

// Answers success or the error text. `expected` is the Pending session of a
// trigger press, none for the shortcut and the UI.
boost::asio::awaitable<std::expected<void, std::string>> start_recording(RecordingDeps& deps, RecordingGuards& guards,
                                                                         std::optional<SessionId> expected = {});

}  // namespace qv::session
