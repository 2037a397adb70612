// The overlay window's commands and the selected-text action, handed to
// their owners.
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"

namespace qv::commands::body {
namespace {

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

CommandResult answer(const Status& s) {
  if (!s) return fail(s.error());
  return Answer(nullptr);
}

}  // namespace

Async show_overlay(CommandDeps& d, Call) {
  if (!d.overlay) co_return fail("Overlay window not found (should be pre-created)");
  auto r = co_await d.overlay->show_overlay();
  co_return answer(r);
}

Async hide_overlay(CommandDeps& d, Call) {
  if (!d.overlay) co_return Answer(nullptr);
  auto r = co_await d.overlay->hide_overlay();
  co_return answer(r);
}

Async ensure_overlay_visible(CommandDeps& d, Call) {
  if (!d.overlay) co_return fail("Overlay window not found");
  auto r = co_await d.overlay->ensure_overlay_visible();
  co_return answer(r);
}

Async set_overlay_interactive(CommandDeps& d, Call call) {
  auto interactive = ArgReader(call).boolean("interactive");
  if (!interactive) co_return fail(interactive.error());
  if (!d.overlay) co_return Answer(nullptr);
  auto r = co_await d.overlay->set_overlay_interactive(*interactive);
  co_return answer(r);
}

Async fly_overlay_to_cursor(CommandDeps& d, Call) {
  if (!d.overlay) co_return fail("Overlay window not found");
  auto r = co_await d.overlay->fly_overlay_to_cursor();
  co_return answer(r);
}

Async process_selected_text(CommandDeps& d, Call call) {
  auto action = ArgReader(call).text("action");
  if (!action) co_return fail(action.error());
  if (!d.process_selected_text) co_return fail(kNotAvailable);
  auto r = co_await d.process_selected_text(std::move(*action));
  co_return r;
}

}  // namespace qv::commands::body
