// The text clipboard, the paste shortcut, and paste injection: keep the
// user's clipboard text, put the text on the clipboard, paste, and put the
// user's text back a second later.
//
// The restore never overwrites a newer copy: it runs only while the clipboard
// still holds the injected text, and when injections overlap only the last
// one restores, with the text the user had before the first of them.
// All members may be called from several threads. A restore still pending
// when the object goes (the program quits) is done at once by the destructor,
// so quitting within the second after a paste leaves the user's text.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors/app_error.hpp"
#include "platform/desktop_ports.hpp"

namespace qv::injector {

inline constexpr int64_t kPasteSettleMs = 50;
inline constexpr int64_t kPasteKeyGapMs = 10;
inline constexpr int64_t kClipboardRestoreMs = 1000;

class ClipboardPaster {
 public:
  explicit ClipboardPaster(platform::DesktopPorts ports);
  ~ClipboardPaster();
  ClipboardPaster(const ClipboardPaster&) = delete;
  ClipboardPaster& operator=(const ClipboardPaster&) = delete;

  std::optional<std::string> get_clipboard();
  Result<void> set_clipboard(std::string_view text);
  // Control+V (down, 10 ms, up). Cannot fail.
  Result<void> send_paste_keystroke();
  Result<void> inject_text_clipboard(std::string_view text);

  // For pastes that manage their own clipboard writes. The text the user had,
  // given the clipboard's `current` text: when a restore is pending and
  // `current` is the text it pasted, that restore is called off and its
  // saved text answered (the user's, not ours); else `current`.
  std::optional<std::string> claim_user_text(std::optional<std::string> current);
  // Marks `original` as due back while `injected` is being pasted, before
  // the timer of restore_later runs: a program that ends as the paste lands
  // (the destructor) still puts it back. Replaces any restore pending before.
  void expect_restore(std::string original, std::string injected);
  // After `delay_ms` puts `original` back, only while the clipboard still
  // holds `injected`; replaces any restore pending before.
  void restore_later(std::string original, std::string injected, int64_t delay_ms);

 private:
  // What the pending restore will put back; shared with the delayed job.
  struct RestoreState {
    std::mutex mutex;
    uint64_t generation = 0;
    bool pending = false;
    std::optional<std::string> original;
    std::string injected;
  };
  // Puts the user's text back if a restore is pending (for `generation` only,
  // when given) and the clipboard still holds the injected text.
  static void restore_pending(RestoreState& state, platform::Clipboard& clipboard,
                              std::optional<uint64_t> generation);
  // Makes `original` the pending restore; answers its generation.
  uint64_t mark_pending(std::string original, std::string injected);

  platform::DesktopPorts p_;
  std::shared_ptr<RestoreState> restore_;
};

}  // namespace qv::injector
