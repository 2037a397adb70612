// Where native code sends events for the web pages (to every window). The
// application wires it to the desktop shell; tests record what is emitted.
//
// Thread-safety: emit may be called from any thread and never blocks for long
// (an implementation posts to the main thread).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::app {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Success, or why the event could not be delivered.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace qv::app
