#include "platform/linux/xclip_clipboard.hpp"

#include <fmt/format.h>

#include "desktop/utf8.hpp"
#include "platform/linux/child_process.hpp"

namespace qv::platform::linux_backend {

std::optional<std::string> XclipClipboard::read_text() {
  ChildSpec spec;
  spec.argv = {"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"};
  spec.capture_stdout = true;
  spec.label = "get_clipboard(xclip)";
  auto out = run_child(spec);
  // No owner or no text on the clipboard: xclip exits non-zero.
  if (!out.error.empty() || out.exit_code != 0) return std::nullopt;
  if (!desktop::is_valid_utf8(out.output)) return std::nullopt;
  return std::move(out.output);
}

std::expected<void, std::string> XclipClipboard::write_text(std::string_view text) {
  ChildSpec spec;
  spec.argv = {"xclip", "-selection", "clipboard", "-i"};
  spec.env_set = {{"LANG", "en_US.UTF-8"}};
  spec.stdin_bytes = std::string(text);
  spec.label = "set_clipboard(xclip)";
  auto out = run_child(spec);
  if (!out.error.empty()) return std::unexpected(out.error);
  if (out.exit_code != 0)
    return std::unexpected(
        fmt::format("set_clipboard(xclip) failed with exit status {}", exit_status_debug(out.exit_code)));
  return {};
}

}  // namespace qv::platform::linux_backend
