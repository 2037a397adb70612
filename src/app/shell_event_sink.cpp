#include "app/shell_event_sink.hpp"

namespace qv::app {

void ShellEventSink::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // Copied now: the caller's payload may change once emit returns.
  auto json = platform::Json::parse(payload.dump());
  shell_.post([this, event = std::string(name), json = std::move(json)] { shell_.emit_all(event, json); });
}

}  // namespace qv::app
