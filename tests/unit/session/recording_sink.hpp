// An EventSink that keeps every event in order, for assertions.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "events/event_sink.hpp"

namespace qv::session::test {

struct EmittedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class RecordingSink final : public events::EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
};

}  // namespace qv::session::test
