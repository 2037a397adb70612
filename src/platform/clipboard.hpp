// The general text clipboard. Both calls block the caller for at most the
// backend's tool time limit (2 s) and are safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard text; none when it is empty, holds no text, is not valid
  // UTF-8 or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the clipboard with `text`. The error text names the tool that
  // failed, e.g. "set_clipboard(xclip) failed with exit status Some(1)".
  virtual std::expected<void, std::string> write_text(std::string_view text) = 0;
};

}  // namespace qv::platform
