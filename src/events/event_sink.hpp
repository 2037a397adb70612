// Where session code sends its events for the windows (the desktop shell
// forwards them to every web view). emit must be callable from any thread,
// must not block on the UI and must not call back into the emitter.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::events {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is the event's JSON payload (null for events without one).
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace qv::events
