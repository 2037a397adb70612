// How deep a frame from the service may nest. The parser itself keeps its
// stack on the heap, but copying, printing and masking a parsed value recurse
// once per level, so a frame of a few hundred kilobytes of "[" would otherwise
// exhaust the thread's stack. Frames of this protocol nest three or four levels.
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

namespace qv::protocol {

inline constexpr int kMaxFrameNesting = 64;

// For a parser callback (json or ordered_json): true when `event` opens an
// object or array below kMaxFrameNesting levels. `depth` is the callback's
// depth argument, 0 for the outermost value.
inline bool opens_too_deep(int depth, nlohmann::json::parse_event_t event) {
  return (event == nlohmann::json::parse_event_t::object_start ||
          event == nlohmann::json::parse_event_t::array_start) &&
         depth >= kMaxFrameNesting;
}

}  // namespace qv::protocol
