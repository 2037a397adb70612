// The session's event sink on the desktop shell: each event is posted to the
// main thread and delivered to every window's page. emit never blocks and may
// be called from any thread.
#pragma once

#include "events/event_sink.hpp"
#include "platform/shell.hpp"

namespace qv::app {

class ShellEventSink final : public events::EventSink {
 public:
  // `shell` must outlive this object and every task it posted.
  explicit ShellEventSink(platform::Shell& shell) : shell_(shell) {}
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

 private:
  platform::Shell& shell_;
};

}  // namespace qv::app
