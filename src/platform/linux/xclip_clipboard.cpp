#include "platform/linux/xclip_clipboard.hpp"

#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/process.hpp"

namespace qv::platform::linux_backend {

XclipClipboard::XclipClipboard(runtime::Clock& clock) : clock_(clock), x_(std::make_unique<X11Connection>()) {}

XclipClipboard::~XclipClipboard() = default;

std::optional<std::string> XclipClipboard::read_text() {
  Command cmd{{"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, {}, std::nullopt};
  auto out = run_process(cmd, kDefaultChildTimeLimit, "get_clipboard(xclip)", clock_);
  // No owner or no text on the clipboard: xclip exits non-zero.
  if (!out || !out->status.success()) return std::nullopt;
  if (!text::is_valid_utf8(out->stdout_data)) return std::nullopt;
  return std::move(out->stdout_data);
}

std::expected<void, std::string> XclipClipboard::write_text(std::string_view text) {
  const unsigned long before = selection_owner();
  Command cmd{{"xclip", "-selection", "clipboard", "-i"}, {{"LANG", "en_US.UTF-8"}}, std::string(text)};
  auto out = run_process(cmd, kDefaultChildTimeLimit, "set_clipboard(xclip)", clock_);
  if (!out) return std::unexpected(out.error().message);
  if (!out->status.success())
    return std::unexpected(fmt::format("set_clipboard(xclip) failed with exit status {}", out->status.code_text()));
  // Until then a paste, or a read, still gets the text that was there before.
  if (!wait_for_new_owner(before, clock_.now_steady() + kDefaultChildTimeLimit))
    return std::unexpected(fmt::format("set_clipboard(xclip) timeout after {}ms waiting for the selection",
                                       kDefaultChildTimeLimit.count()));
  return {};
}

// None when nobody owns it, or when there is no X connection to ask.
unsigned long XclipClipboard::selection_owner() {
  if (!x_->display()) return None;
  auto lock = x_->lock();
  return XGetSelectionOwner(x_->display(), x_->atom("CLIPBOARD"));
}

bool XclipClipboard::wait_for_new_owner(unsigned long before, runtime::SteadyTime deadline) {
  if (!x_->display()) return true;  // nothing to ask: the exit is all there is to go by
  for (;;) {
    const unsigned long now = selection_owner();
    if (now != None && now != before) return true;
    if (clock_.now_steady() >= deadline) return false;
    clock_.sleep_for(kChildPollInterval);
  }
}

}  // namespace qv::platform::linux_backend
