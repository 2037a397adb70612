// The session code handles the streaming client's own result record.
#pragma once

#include "protocol/messages.hpp"

namespace qv::session {

using TranscriptionResult = protocol::TranscriptionResult;

// Whose connection a result handler drains: one a recording opened, or the
// persistent one the connection manager keeps. They apply the same rules and
// differ in their log lines.
enum class HandlerKind { Recording, Persistent };

}  // namespace qv::session
