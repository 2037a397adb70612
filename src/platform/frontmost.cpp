#include "platform/frontmost.hpp"

#include <charconv>

#include "core/text/ascii.hpp"

namespace qv::platform {

std::optional<int32_t> parse_pid_text(std::string_view text) {
  text = text::trim_ascii(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qv::platform
