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
  // A clipboard that still holds the text of an injection whose restore is
  // pending is not the user's: keep the text saved before that injection.
  auto saved = claim_user_text(std::move(current));
  p_.clock.sleep_ms(kPasteSettleMs);
  send_paste_keystroke();
  if (saved) restore_later(std::move(*saved), std::string(text), kClipboardRestoreMs);
  return {};
}

std::optional<std::string> ClipboardPaster::claim_user_text(std::optional<std::string> current) {
  std::lock_guard lock(restore_->mutex);
  if (!restore_->pending || current != restore_->injected) return current;
  ++restore_->generation;  // the delayed job finds itself outdated
  restore_->pending = false;
  return restore_->original;
}

uint64_t ClipboardPaster::mark_pending(std::string original, std::string injected) {
  std::lock_guard lock(restore_->mutex);
  restore_->pending = true;
  restore_->original = std::move(original);
  restore_->injected = std::move(injected);
  return ++restore_->generation;
}

void ClipboardPaster::expect_restore(std::string original, std::string injected) {
  (void)mark_pending(std::move(original), std::move(injected));
}

void ClipboardPaster::restore_later(std::string original, std::string injected, int64_t delay_ms) {
  const uint64_t generation = mark_pending(std::move(original), std::move(injected));
  p_.clock.run_later(delay_ms, [state = restore_, &clipboard = p_.clipboard, generation] {
    restore_pending(*state, clipboard, generation);
  });
}

}  // namespace qv::injector
