#include "injector/clipboard_paste.hpp"

#include "core/log/log.hpp"

namespace qv::injector {
namespace {
constexpr const char* kTarget = "murmelin_lib::injector::clipboard";
}

ClipboardPaster::ClipboardPaster(platform::DesktopPorts ports)
    : p_(ports), restore_(std::make_shared<RestoreState>()) {}

ClipboardPaster::~ClipboardPaster() { restore_pending(*restore_, p_.clipboard, std::nullopt); }

void ClipboardPaster::restore_pending(RestoreState& state, platform::Clipboard& clipboard,
                                      std::optional<uint64_t> generation) {
  std::string original;
  std::string injected;
  {
    std::lock_guard lock(state.mutex);
    if (!state.pending || (generation && state.generation != *generation)) return;  // a later paste restores
    state.pending = false;
    original = *state.original;
    injected = state.injected;
  }
  // The user copied something new meanwhile: leave it.
  if (clipboard.read_text() != injected) {
    QV_DEBUG(kTarget, "Clipboard changed since the paste; not restoring");
    return;
  }
  if (auto r = clipboard.write_text(original); !r) {
    QV_DEBUG(kTarget, "Clipboard restore failed: {}", r.error());
  }
}

std::optional<std::string> ClipboardPaster::get_clipboard() { return p_.clipboard.read_text(); }

Result<void> ClipboardPaster::set_clipboard(std::string_view text) {
  auto r = p_.clipboard.write_text(text);
  if (!r) return fail(InjectionError::clipboard(r.error()));
  return {};
}

Result<void> ClipboardPaster::send_paste_keystroke() {
  p_.keys.paste_key(true);
  p_.clock.sleep_ms(kPasteKeyGapMs);
  p_.keys.paste_key(false);
  return {};
}

Result<void> ClipboardPaster::inject_text_clipboard(std::string_view text) {
  if (text.empty()) return {};
  auto current = get_clipboard();
  if (auto r = set_clipboard(text); !r) return r;

  // Decide what the restore puts back. A clipboard that still holds the text
  // of an injection whose restore is pending is not the user's: keep the
  // text saved before that injection.
  std::optional<std::string> saved;
  uint64_t generation = 0;
  {
    std::lock_guard lock(restore_->mutex);
    if (restore_->pending && current && *current == restore_->injected) {
      saved = restore_->original;
    } else {
      saved = std::move(current);
    }
    generation = ++restore_->generation;
    restore_->pending = saved.has_value();
    restore_->original = saved;
    restore_->injected = std::string(text);
  }

  p_.clock.sleep_ms(kPasteSettleMs);
  send_paste_keystroke();

  if (saved) {
    auto state = restore_;
    auto& clipboard = p_.clipboard;
    p_.clock.run_later(kClipboardRestoreMs,
                       [state, &clipboard, generation] { restore_pending(*state, clipboard, generation); });
  }
  return {};
}

}  // namespace qv::injector
