// The streaming client's entry for one chunk of 16 kHz mono speech, as the
// processing loop sees it. Implementations must not block for long.
#pragma once

#include "audio/audio_chunk.hpp"
#include "core/errors/app_error.hpp"

namespace qv::audio {

enum class SendOutcome { Sent, WaitingForServer, NoConnection };

class AudioSendPath {
 public:
  virtual ~AudioSendPath() = default;
  // Sent; WaitingForServer (connected, the service is not ready yet);
  // NoConnection (no usable client); or the send error.
  virtual Result<SendOutcome> send_audio_chunk(const AudioChunk& chunk) = 0;
};

}  // namespace qv::audio
