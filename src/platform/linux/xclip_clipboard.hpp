// The CLIPBOARD selection through the xclip tool, each run limited to 2 s.
// `xclip -i` leaves a background copy of itself owning the selection; the
// process runner stops waiting once the foreground xclip has exited.
#pragma once

#include "platform/clipboard.hpp"
#include "runtime/clock.hpp"

namespace qv::platform::linux_backend {

class XclipClipboard final : public Clipboard {
 public:
  explicit XclipClipboard(runtime::Clock& clock) : clock_(clock) {}
  std::optional<std::string> read_text() override;
  std::expected<void, std::string> write_text(std::string_view text) override;

 private:
  runtime::Clock& clock_;
};

}  // namespace qv::platform::linux_backend
