// The CLIPBOARD selection through the xclip tool, each run limited to 2 s.
// `xclip -i` leaves a background copy of itself owning the selection, which
// may take it only after the foreground xclip has exited (the runner stops
// waiting then): a write therefore ends once the X server names a new owner,
// waiting up to another 2 s for it.
//
// Thread-safety: calls may come from any thread; the X connection is locked.
#pragma once

#include <memory>

#include "platform/clipboard.hpp"
#include "runtime/clock.hpp"

namespace qv::platform::linux_backend {

class X11Connection;

class XclipClipboard final : public Clipboard {
 public:
  explicit XclipClipboard(runtime::Clock& clock);
  ~XclipClipboard() override;
  std::optional<std::string> read_text() override;
  std::expected<void, std::string> write_text(std::string_view text) override;

 private:
  unsigned long selection_owner();
  // False when `before` still owns the selection once `deadline` has passed.
  bool wait_for_new_owner(unsigned long before, runtime::SteadyTime deadline);

  runtime::Clock& clock_;
  std::unique_ptr<X11Connection> x_;  // only asks who owns the selection
};

}  // namespace qv::platform::linux_backend
