// Strict reading of server frames. nlohmann keeps the last of two equal keys,
// so duplicates are caught with a parse callback on the two levels the format
// defines (the frame and the objects directly inside it, e.g. the payload).
// The same callback refuses nesting past kMaxFrameNesting.
#include <array>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "config/settings_errors.hpp"
#include "protocol/frame_nesting.hpp"
#include "protocol/messages.hpp"

namespace qv::protocol {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

struct ParseFault {
  std::string text;
};

constexpr std::array<std::string_view, 11> kServerTypeNames = {
    "AUTH_SUCCESS", "AUTH_FAILED", "SERVER_READY", "ASR_PARTIAL", "LLM_REFINED", "ERROR",
    "PING", "PONG", "TEXT_DELIVERY", "DEVICE_REMEMBER_PROMPT", "REQUEST_CURSOR_CONTEXT"};

const json* field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> opt_string(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw ParseFault{fmt::format("invalid type for `{}`: expected a string", key)};
  return v->get<std::string>();
}

std::optional<bool> opt_bool(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw ParseFault{fmt::format("invalid type for `{}`: expected a boolean", key)};
  return v->get<bool>();
}

std::optional<std::uint64_t> opt_u64(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_number_unsigned())
    throw ParseFault{fmt::format("invalid value for `{}`: expected an unsigned 64-bit integer", key)};
  return v->get<std::uint64_t>();
}

std::optional<std::int32_t> opt_i32(const json& obj, const char* key) {
  const json* v = field(obj, key);
  if (!v) return std::nullopt;
  bool ok = false;
  std::int64_t value = 0;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    ok = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    value = static_cast<std::int64_t>(u);
  } else if (v->is_number_integer()) {
    value = v->get<std::int64_t>();
    ok = value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
  }
  if (!ok) throw ParseFault{fmt::format("invalid value for `{}`: expected a signed 32-bit integer", key)};
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> aliased_string(const json& obj, const char* key, const char* alias) {
  if (obj.contains(key) && obj.contains(alias)) throw ParseFault{fmt::format("duplicate field `{}`", key)};
  return obj.contains(alias) ? opt_string(obj, alias) : opt_string(obj, key);
}

ServerMessageType read_type(const json& frame) {
  auto it = frame.find("type");
  if (it == frame.end()) throw ParseFault{"missing field `type`"};
  std::string name;
  if (it->is_string()) {
    name = it->get<std::string>();
  } else if (it->is_object() && it->size() == 1 && it->begin().value().is_null()) {
    name = it->begin().key();
  } else {
    throw ParseFault{"invalid type for `type`: expected a message kind"};
  }
  auto t = server_message_type_from_name(name);
  if (!t) throw ParseFault{"unknown variant for `type`"};
  return *t;
}

ServerPayload read_payload(const json& p) {
  if (!p.is_object()) throw ParseFault{"invalid type for `payload`: expected an object"};
  ServerPayload out;
  out.text = opt_string(p, "text");
  out.is_final = opt_bool(p, "is_final");
  out.duration = opt_u64(p, "duration");
  out.round_id = opt_string(p, "round_id");
  out.event_type = opt_string(p, "event_type");
  out.delta_text = aliased_string(p, "delta_text", "delta");
  out.unstable_text = aliased_string(p, "unstable_text", "unstable");
  out.delta_is_rewrite = opt_bool(p, "delta_is_rewrite");
  out.raw_text = opt_string(p, "raw_text");
  out.refined_text = opt_string(p, "refined_text");
  if (const json* e = field(p, "entities")) out.entities = *e;
  out.latency_ms = opt_u64(p, "latency_ms");
  out.code = opt_i32(p, "code");
  out.message = opt_string(p, "message");
  out.device_id = opt_string(p, "device_id");
  out.source_platform = opt_string(p, "source_platform");
  out.device_name = opt_string(p, "device_name");
  out.platform = opt_string(p, "platform");
  return out;
}

template <class T>
void put(ojson& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = *value;
}

}  // namespace

std::string_view to_string(ServerMessageType t) { return kServerTypeNames[static_cast<std::size_t>(t)]; }

std::optional<ServerMessageType> server_message_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kServerTypeNames.size(); ++i)
    if (kServerTypeNames[i] == name) return static_cast<ServerMessageType>(i);
  return std::nullopt;
}

std::expected<ServerMessage, std::string> parse_server_message(std::string_view text) {
  // One key set per open object; keys are checked on the first two levels.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  json::parser_callback_t on_event = [&](int depth, json::parse_event_t event, json& parsed) {
    if (opens_too_deep(depth, event)) throw ParseFault{std::string(config::decode_error::kRecursionLimit)};
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (depth <= 2 && !open_objects.empty() && !duplicate) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (!open_objects.back().insert(key).second) duplicate = key;
        }
        break;
      default: break;
    }
    return true;
  };

  json frame;
  try {
    frame = json::parse(text.begin(), text.end(), on_event);
  } catch (const ParseFault& f) {
    return std::unexpected(f.text);
  } catch (const json::exception& e) {
    return std::unexpected(config::decode_error::reader_message(e.what()));
  }
  if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
  if (!frame.is_object()) return std::unexpected(std::string("invalid type: expected a JSON object"));

  try {
    ServerMessage m;
    m.type = read_type(frame);
    m.session_id = opt_string(frame, "session_id");
    m.timestamp = opt_u64(frame, "timestamp");
    if (const json* p = field(frame, "payload")) m.payload = read_payload(*p);
    return m;
  } catch (const ParseFault& f) {
    return std::unexpected(f.text);
  } catch (const json::exception& e) {
    return std::unexpected(config::decode_error::reader_message(e.what()));
  }
}

ojson server_payload_to_json(const ServerPayload& p) {
  ojson j = ojson::object();
  put(j, "text", p.text);
  put(j, "is_final", p.is_final);
  put(j, "duration", p.duration);
  put(j, "round_id", p.round_id);
  put(j, "event_type", p.event_type);
  put(j, "delta_text", p.delta_text);
  put(j, "unstable_text", p.unstable_text);
  put(j, "delta_is_rewrite", p.delta_is_rewrite);
  put(j, "raw_text", p.raw_text);
  put(j, "refined_text", p.refined_text);
  if (p.entities) j["entities"] = ojson::parse(p.entities->dump());
  put(j, "latency_ms", p.latency_ms);
  put(j, "code", p.code);
  put(j, "message", p.message);
  put(j, "device_id", p.device_id);
  put(j, "source_platform", p.source_platform);
  put(j, "device_name", p.device_name);
  put(j, "platform", p.platform);
  return j;
}

ojson server_message_to_json(const ServerMessage& m) {
  ojson j = ojson::object();
  j["type"] = std::string(to_string(m.type));
  put(j, "session_id", m.session_id);
  put(j, "timestamp", m.timestamp);
  if (m.payload) j["payload"] = server_payload_to_json(*m.payload);
  return j;
}

}  // namespace qv::protocol
