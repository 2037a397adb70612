// The CLIPBOARD selection through the xclip tool, each run limited to 2 s.
// `xclip -i` leaves a background copy of itself owning the selection, so its
// output goes to /dev/null (a captured pipe would stay open with it).
#pragma once

#include "platform/clipboard.hpp"

namespace qv::platform::linux_backend {

class XclipClipboard final : public Clipboard {
 public:
  std::optional<std::string> read_text() override;
  std::expected<void, std::string> write_text(std::string_view text) override;
};

}  // namespace qv::platform::linux_backend
