// The one router every streaming connection uses. Transcripts go back to the
// caller for the connection's result queue; busy notices, pushed text, device
// prompts and cursor-context requests go to their own handlers, so they can
// never become dictated text whichever code opened the connection.
//
// Thread-safety: handlers may be set from any thread. Handlers run on the io
// thread and must not block (post long work elsewhere).
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "protocol/messages.hpp"

namespace qv::protocol {

class WebSocketClient;

enum class Route { Transcription, ServiceBusy, TextDelivery, DeviceRememberPrompt, CursorContextRequest };

// By the exact kind name in asr_event_type; anything else is a transcript.
Route route_of(const TranscriptionResult& result);

class MessageRouter {
 public:
  // The origin is the client whose connection received the message, so that
  // replies go back on that connection.
  using Handler = std::function<void(const WebSocketClient& origin, TranscriptionResult result)>;

  void set_handler(Route route, Handler handler);

  // Transcripts come back for queueing; everything else is handed to its
  // handler (or logged and dropped when none is set) and yields nothing.
  std::optional<TranscriptionResult> route(const WebSocketClient& origin, TranscriptionResult result) const;

 private:
  mutable std::mutex mutex_;
  Handler handlers_[5];
};

}  // namespace qv::protocol
