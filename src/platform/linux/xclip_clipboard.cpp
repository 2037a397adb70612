#include "platform/linux/xclip_clipboard.hpp"

#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "platform/process.hpp"

namespace qv::platform::linux_backend {

std::optional<std::string> XclipClipboard::read_text() {
  Command cmd{{"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, {}, std::nullopt};
  auto out = run_process(cmd, kDefaultChildTimeLimit, "get_clipboard(xclip)", clock_);
  // No owner or no text on the clipboard: xclip exits non-zero.
  if (!out || !out->status.success()) return std::nullopt;
  if (!text::is_valid_utf8(out->stdout_data)) return std::nullopt;
  return std::move(out->stdout_data);
}

std::expected<void, std::string> XclipClipboard::write_text(std::string_view text) {
  Command cmd{{"xclip", "-selection", "clipboard", "-i"}, {{"LANG", "en_US.UTF-8"}}, std::string(text)};
  auto out = run_process(cmd, kDefaultChildTimeLimit, "set_clipboard(xclip)", clock_);
  if (!out) return std::unexpected(out.error().message);
  if (!out->status.success())
    return std::unexpected(fmt::format("set_clipboard(xclip) failed with exit status {}", out->status.code_text()));
  return {};
}

}  // namespace qv::platform::linux_backend
