#include "commands/selected_text.hpp"

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "runtime/timed_wait.hpp"
#include "session/recording_stop.hpp"

namespace qv::commands {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";
constexpr std::string_view kPoolStopped = "blocking pool stopped";

using Json = nlohmann::ordered_json;

// Clears the in-progress flag when the call ends, however it ends.
struct InProgress {
  std::atomic<bool>& flag;
  ~InProgress() { flag.store(false); }
};

std::uint64_t unix_nanos(const runtime::Clock& clock) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now_system().time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

}  // namespace

// What the copy rounds found.
struct SelectedTextActions::Capture {
  ClipboardMarks marks;
  std::optional<std::int32_t> pid_before;
  std::optional<std::string> last_read;
  std::optional<std::string> selection;
};

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::process_selected_text(std::string action) {
  bool idle = false;
  if (!in_progress_.compare_exchange_strong(idle, true)) {
    QV_WARN(kTarget, "Text process already in progress, ignoring duplicate action={}", action);
    co_return Json(nullptr);
  }
  InProgress release{in_progress_};
  auto answer = co_await run(action);
  co_return answer;
}

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::run(const std::string& action) {
  const auto parsed = parse_action(action);
  if (!parsed) co_return std::unexpected(parsed.error());
  const TextAction act = *parsed;
  QV_INFO(kTarget, "Processing selected text: action={} (normalized={})", action, to_string(act));

  const auto gate =
      recording_gate(act, d_.app.get_recording_state(), d_.app.pending_post_action.get().has_value());
  if (gate == RecordingGate::Busy) co_return std::unexpected(std::string(kBusyRecordingText));
  if (gate == RecordingGate::StopVoiceTranslation) {
    QV_INFO(kTarget, "Translate voice mode active, stopping recording via translate hotkey");
    auto text = co_await d_.stop_recording();
    co_return Json(std::move(text));
  }

  Capture c;
  co_await mark_clipboard(c);
  for (int round = 1; round <= kCopyRounds && !c.selection; ++round) {
    if (round > 1) co_await runtime::async_sleep_for(d_.clock, kRoundGap);
    auto found = co_await copy_round(round, c.marks, c.last_read);
    if (!found) {
      // The user's text goes back whatever failed.
      co_await restore_now(c.marks);
      co_return std::unexpected(found.error());
    }
    c.selection = std::move(*found);
  }
  if (!c.selection) {
    auto answer = co_await without_selection(act, c);
    co_return answer;
  }
  auto answer = co_await process_selection(act, *c.selection, c.marks);
  co_return answer;
}

// Saves the user's text, notes the application in front and puts the probe
// (or, failing that, an empty text) on the clipboard.
boost::asio::awaitable<void> SelectedTextActions::mark_clipboard(Capture& c) {
  auto& clipboard = d_.clipboard;
  auto read = pooled([&clipboard] { return clipboard.get_clipboard(); });
  auto current = co_await std::move(read);
  // Our own answer from an action a moment ago is not the user's text.
  c.marks.saved = clipboard.claim_user_text(std::move(current));
  if (c.marks.saved) QV_DEBUG(kTarget, "Saved clipboard (len={})", c.marks.saved->size());
  auto& focus = d_.focus;
  auto ask_pid = pooled([&focus] { return focus.get_frontmost_app_pid(); });
  c.pid_before = co_await std::move(ask_pid);

  c.marks.probe = selection_probe(unix_nanos(d_.clock));
  auto write_probe = pooled([&clipboard, &probe = c.marks.probe] { return clipboard.set_clipboard(probe).has_value(); });
  c.marks.probe_written = co_await std::move(write_probe);
  if (!c.marks.probe_written) {
    QV_WARN(kTarget, "Failed to write clipboard probe, falling back to empty sentinel");
    auto write_empty = pooled([&clipboard] { return clipboard.set_clipboard("").has_value(); });
    c.marks.sentinel_written = co_await std::move(write_empty);
    if (!c.marks.sentinel_written) {
      QV_WARN(kTarget,
              "Failed to set clipboard sentinel (probe/empty both failed), selection detection is less reliable");
    }
  }
  co_await runtime::async_sleep_for(d_.clock, kProbeSettle);
}

// One copy keystroke and up to six reads of the clipboard. Answers the
// selection, none when the reads show none, or the copy's failure text.
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> SelectedTextActions::copy_round(
    int round, const ClipboardMarks& marks, std::optional<std::string>& last_read) {
  auto& keys = d_.keys;
  auto copy = runtime::call_on_pool_within(d_.run_blocking, d_.clock, kCopyLimit,
                                          [&keys] { return keys.copy_keystroke(); });
  auto sent = co_await std::move(copy);
  std::optional<std::string> failure;
  if (!sent && sent.error() == runtime::WaitError::Timeout) {
    failure = fmt::format("{} timeout after {}ms", kCopyLabel, kCopyLimit.count());
  } else if (!sent) {
    failure = std::string(kPoolStopped);
  } else if (!*sent) {
    failure = sent->error();
  }
  if (failure) co_return std::unexpected(copy_failure_text(*failure));

  auto& clipboard = d_.clipboard;
  for (int attempt = 1; attempt <= kReadsPerRound; ++attempt) {
    if (attempt > 1) co_await runtime::async_sleep_for(d_.clock, kReadGap);
    auto ask = pooled([&clipboard] { return clipboard.get_clipboard(); });
    auto read = co_await std::move(ask);
    last_read = read;
    if (!is_selection(read, marks)) continue;
    if (round > 1 || attempt > 1) QV_INFO(kTarget, "Selection copy succeeded on round={}, attempt={}", round, attempt);
    co_return read;
  }
  co_return std::optional<std::string>();
}

boost::asio::awaitable<void> SelectedTextActions::restore_now(const ClipboardMarks& marks) {
  auto text = immediate_restore(marks);
  if (!text) co_return;
  auto& clipboard = d_.clipboard;
  auto write = pooled([&clipboard, &text] { return clipboard.set_clipboard(*text).has_value(); });
  (void)co_await std::move(write);
}

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::without_selection(TextAction action,
                                                                                 const Capture& c) {
  co_await restore_now(c.marks);
  auto& focus = d_.focus;
  auto ask_pid = pooled([&focus] { return focus.get_frontmost_app_pid(); });
  auto pid_now = co_await std::move(ask_pid);
  auto length = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::size_t>(s->size()) : std::nullopt;
  };
  QV_WARN(kTarget,
          "No selected text captured: action={}, frontmost_pid_before_copy={}, frontmost_pid_now={}, "
          "previous_clipboard_len={}, last_clipboard_len={}, probe_written={}, empty_sentinel_written={}",
          to_string(action), some_or_none(c.pid_before), some_or_none(pid_now), some_or_none(length(c.marks.saved)),
          some_or_none(length(c.last_read)), c.marks.probe_written, c.marks.sentinel_written);

  const bool zh = chinese_ui(d_.app.read_settings().ui_language);
  const NoSelectionStep step = no_selection_step(action, c.marks.reliable());
  if (step == NoSelectionStep::StartVoiceTranslation) {
    auto answer = co_await start_voice_translation(zh);
    co_return answer;
  }
  const OverlayTip tip = no_selection_tip(step, zh);
  d_.events.emit("show_overlay_tip", nlohmann::ordered_json{{"message", tip.message},
                                                            {"kind", "warning"},
                                                            {"duration_ms", tip.duration_ms}});
  if (step == NoSelectionStep::PolishTip) {
    QV_INFO(kTarget, "Polish requested without selection; shown overlay tip");
  } else {
    QV_WARN(kTarget, "Skipping translate voice fallback because selection detection was unreliable");
  }
  co_return Json(nullptr);
}

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::start_voice_translation(bool chinese) {
  QV_INFO(kTarget, "No selected text for translate; starting voice translation mode");
  d_.app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  auto started = co_await d_.start_recording();
  if (!started) {
    d_.app.set_pending_post_action(std::nullopt);
    co_return std::unexpected(voice_translation_failed_text(chinese, started.error()));
  }
  co_return Json(nullptr);
}

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::process_selection(TextAction action, const std::string& selection,
                                                                                 const ClipboardMarks& marks) {
  QV_INFO(kTarget, "Selected text captured: {} chars", selection.size());
  const config::Settings settings = d_.app.read_settings();
  auto& focus = d_.focus;
  auto ask_name = pooled([&focus] { return focus.get_frontmost_app_name(); });
  auto app_name = co_await std::move(ask_name);
  std::optional<std::string> context;
  if (settings.capture_input_context) {
    auto ask_context = pooled([&focus] { return focus.get_focused_input_context(); });
    context = co_await std::move(ask_context);
  } else {
    QV_INFO(kTarget, "Selected-text processing: input context capture disabled by settings");
  }
  std::string base = session::resolve_api_base_url(d_.api_base_url());

  const runtime::SteadyTime deadline = d_.clock.now_steady() + kAnswerLimit;
  d_.events.emit("text_process_started",
                 nlohmann::ordered_json{{"action", to_string(action)}, {"text_length", selection.size()}});
  if (action == TextAction::Translate && app_name) {
    QV_INFO(kTarget, "Selected-text translate: suppressing app_name='{}' to avoid template contamination", *app_name);
  }
  if (action == TextAction::Translate && context) {
    QV_INFO(kTarget, "Selected-text translate: suppressing input_context(len={}) to avoid context leakage",
            context->size());
  }
  auto request = build_text_request(action, std::move(base), selection, std::move(app_name), std::move(context),
                                    settings, d_.app.get_auth_token());
  auto ask = ask_service(std::move(request), deadline);
  auto answer = co_await std::move(ask);
  if (!answer) {
    emit_failed(action, answer.error());
    co_await restore_now(marks);
    co_return std::unexpected(answer.error());
  }
  auto pasted = co_await paste_answer(action, selection, *answer, marks, deadline);
  co_return pasted;
}

// The service's answer, or its error text; the too-late text once `deadline`
// has passed. The request keeps what it needs, as it may outlive the action.
boost::asio::awaitable<std::expected<std::string, std::string>> SelectedTextActions::ask_service(
    rest::TextProcessRequest request, runtime::SteadyTime deadline) {
  using Answer = std::expected<std::string, std::string>;
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto send = runtime::call_on_pool_within(
      d_.run_blocking, d_.clock, std::max(deadline - d_.clock.now_steady(), runtime::Duration::zero()),
      [call = d_.call_text_process_api, request = std::move(request), abandoned]() -> Answer {
        auto answer = call(request);
        if (abandoned->load()) {
          QV_WARN(kTarget, "Text process answer arrived after the action was abandoned ({}); not pasted",
                  answer ? fmt::format("{} chars", answer->size()) : "error: " + answer.error());
        }
        return answer;
      });
  auto answer = co_await std::move(send);
  if (answer) co_return std::move(*answer);
  if (answer.error() == runtime::WaitError::Closed) co_return std::unexpected(std::string(kPoolStopped));
  abandoned->store(true);
  co_return std::unexpected(give_up_late());
}

std::string SelectedTextActions::give_up_late() {
  QV_WARN(kTarget, "Text process abandoned: no answer within {}ms; a later answer will not be pasted",
          kAnswerLimit.count());
  return answer_too_late_text(chinese_ui(d_.app.read_settings().ui_language),
                              static_cast<int>(kAnswerLimit.count() / 1000));
}

boost::asio::awaitable<SelectedTextAnswer> SelectedTextActions::paste_answer(TextAction action,
                                                                            const std::string& selection,
                                                                            const std::string& answer,
                                                                            const ClipboardMarks& marks,
                                                                            runtime::SteadyTime deadline) {
  QV_INFO(kTarget, "Text processing complete: {} chars → {} chars", selection.size(), answer.size());
  auto& clipboard = d_.clipboard;
  auto write = pooled([&clipboard, &answer] { return clipboard.set_clipboard(answer); },
                      Result<void>(fail(AppError::system(std::string(kPoolStopped)))));
  auto set = co_await std::move(write);
  if (!set) {
    const std::string error = fmt::format("Failed to set clipboard: {}", app_error_to_string(set.error()));
    emit_failed(action, error);
    co_await restore_now(marks);
    co_return std::unexpected(error);
  }
  co_await runtime::async_sleep_for(d_.clock, kPasteSettle);
  if (d_.clock.now_steady() >= deadline) {
    const std::string error = give_up_late();
    emit_failed(action, error);
    co_await restore_now(marks);
    co_return std::unexpected(error);
  }
  // Due back before the paste can land: the program may end right then.
  if (marks.saved) clipboard.expect_restore(*marks.saved, answer);
  auto paste = pooled([&clipboard] { return clipboard.send_paste_keystroke().has_value(); });
  (void)co_await std::move(paste);
  if (marks.saved) clipboard.restore_later(*marks.saved, answer, kRestoreDelayMs);
  d_.events.emit("text_process_completed", nlohmann::ordered_json{{"action", to_string(action)},
                                                                  {"original_length", selection.size()},
                                                                  {"result_length", answer.size()}});
  co_return Json(nullptr);
}

void SelectedTextActions::emit_failed(TextAction action, const std::string& error) {
  d_.events.emit("text_process_failed", nlohmann::ordered_json{{"action", to_string(action)}, {"error", error}});
}

}  // namespace qv::commands
