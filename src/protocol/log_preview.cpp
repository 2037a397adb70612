#include "protocol/log_preview.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log/line_escape.hpp"
#include "core/text/utf8.hpp"
#include "protocol/frame_nesting.hpp"

namespace qv::protocol {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::array<std::string_view, 12> kMaskedKeys = {
    "token", "text", "delta_text", "delta", "unstable_text", "unstable",
    "raw_text", "refined_text", "cursor_context", "input_context", "api_key", "access_token"};

bool is_masked(std::string_view key) {
  for (auto k : kMaskedKeys)
    if (k == key) return true;
  return false;
}

void mask(ojson& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.value().is_string() && is_masked(it.key()))
        it.value() = fmt::format("[len={}]", it.value().get_ref<const std::string&>().size());
      else
        mask(it.value());
    }
  } else if (j.is_array()) {
    for (auto& v : j) mask(v);
  }
}

std::string redacted(std::size_t len) { return fmt::format("[REDACTED, len={}]", len); }

}  // namespace


static bool mentions_credential(std::string_view s) {
  return s.find("token") != std::string_view::npos || s.find("AUTH") != std::string_view::npos ||
         s.find("Bearer") != std::string_view::npos;
}

// None when `text` is not JSON or nests too deep for the recursive walks below.
static std::optional<ojson> parse_bounded(std::string_view text) {
  struct TooDeep {};
  try {
    auto parsed = ojson::parse(
        text.begin(), text.end(),
        [](int depth, ojson::parse_event_t event, ojson&) {
          if (opens_too_deep(depth, event)) throw TooDeep{};
          return true;
        },
        false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

static std::string masked_preview(std::string_view frame, std::size_t max_bytes) {
  auto parsed = parse_bounded(frame);
  if (!parsed) return redacted(frame.size());
  mask(*parsed);
  auto text = parsed->dump(-1, ' ', false, ojson::error_handler_t::replace);
  // Escapes such as "\u0042earer" hide a credential word from the check of the
  // raw frame; written out again they show it.
  if (mentions_credential(text)) return redacted(frame.size());
  return std::string(text::utf8_prefix(text, max_bytes));
}

std::string server_frame_preview(std::string_view frame) {
  // The whole frame is checked: masking knows only text values, so a
  // credential later in the frame could reach the preview in another shape.
  if (mentions_credential(frame)) return redacted(frame.size());
  return masked_preview(frame, kServerPreviewBytes);
}

std::string client_frame_preview(std::string_view frame) {
  // The whole frame is checked: the token sits wherever the writer put it.
  if (mentions_credential(frame)) return fmt::format("[AUTH payload redacted, len={}]", frame.size());
  return masked_preview(frame, 200);
}

std::string mask_text_values(std::string_view json_text) {
  return masked_preview(json_text, std::string_view::npos);
}

std::string escape_for_log(std::string_view text) { return log::escaped_for_line(text); }

}  // namespace qv::protocol
