// A trigger sink that records its calls as "press:mouse", "release:mouse",
// "cancel:touchpad_three_finger_press", "disabled:mouse", with the virtual
// millisecond each came at when a clock is given.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "events/trigger_sink.hpp"

namespace qv::test {

class TriggerCalls final : public events::TriggerSink {
 public:
  void press(std::string_view source) override { add("press", source); }
  void release(std::string_view source) override { add("release", source); }
  void cancel(std::string_view source) override { add("cancel", source); }
  void trigger_disabled(std::string_view source) override { add("disabled", source); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string_view what, std::string_view source) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(what) + ":" + std::string(source));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace qv::test
