// The outcome of a wait on a runtime primitive: the value, or why none came.
#pragma once

#include <expected>
#include <string_view>

namespace qv::runtime {

enum class WaitError {
  Timeout,  // the deadline passed first
  Closed,   // the queue or slot was closed (or its sender went away) with no value
};

constexpr std::string_view to_string(WaitError e) {
  return e == WaitError::Timeout ? "timed out" : "channel closed";
}

template <class T>
using WaitResult = std::expected<T, WaitError>;

// For waits whose success carries no value.
struct Ready {
  bool operator==(const Ready&) const = default;
};

}  // namespace qv::runtime
