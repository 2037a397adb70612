// The session code handles the streaming client's own result record.
#pragma once

#include "protocol/messages.hpp"

namespace qv::session {

using TranscriptionResult = protocol::TranscriptionResult;

}  // namespace qv::session
