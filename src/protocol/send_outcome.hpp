// What became of one chunk handed to the send path: the processing loop's own
// outcome type, so that both sides agree on it.
#pragma once

#include "audio/send_path.hpp"

namespace qv::protocol {

using audio::SendOutcome;

}  // namespace qv::protocol
