#include "app/shell_event_sink.hpp"

namespace qv::app {

void ShellEventSink::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // Copied now: the caller's payload may change once emit returns.
  // Text from other applications may not be UTF-8: the bad bytes become U+FFFD
  // instead of an exception in the caller's thread.
  auto json = platform::Json::parse(payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  shell_.post([this, event = std::string(name), json = std::move(json)] { shell_.emit_all(event, json); });
}

}  // namespace qv::app
