// Translating or polishing the text the user has selected in any application:
// the selection is fetched with the copy shortcut and read from the
// clipboard, sent to the text-processing service, and the answer is pasted
// over it. The user's clipboard text is put back on every path: at once when
// the action ends without a paste, and 800 ms after a paste, then only while
// the clipboard still holds the pasted answer. An answer that is not there
// within kAnswerLimit of text_process_started ends the action as a failure;
// the request runs to its own end on the pool and its answer is only logged. Without a selection, translate
// starts a voice translation (a recording whose final text is translated)
// and polish shows a tip. Log target murmelin_lib::commands.
//
// Threading: process_selected_text is a coroutine for the runtime's io
// executor. Every desktop call (clipboard, keys, focus) and the service
// request run on the blocking pool; the waits between them are timers on the
// runtime clock. One action runs at a time: a call made while another runs
// answers null at once.
// Lifetime: the deps outlive the object, and the object outlives the runtime's
// tasks (stop the runtime first). The delayed restore belongs to the
// clipboard paster, which puts the text back at once when it goes.
// Failure: the answer's error is the text for the user (kept as it stands
// for the UI); the tips are not errors.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/selected_text_rules.hpp"
#include "desktop/focus_queries.hpp"
#include "events/event_sink.hpp"
#include "injector/clipboard_paste.hpp"
#include "platform/key_synth.hpp"
#include "rest/text_process_client.hpp"
#include "runtime/blocking_call.hpp"
#include "state/app_state.hpp"

namespace qv::commands {

using namespace std::chrono_literals;

// The waits of one action.
inline constexpr std::chrono::milliseconds kProbeSettle = 50ms;  // the probe reaching the clipboard owner
inline constexpr std::chrono::milliseconds kCopyLimit = 1500ms;  // the copy keystroke
inline constexpr int kCopyRounds = 2;
inline constexpr int kReadsPerRound = 6;  // applications answer a copy at their own pace
inline constexpr std::chrono::milliseconds kReadGap = 70ms;
inline constexpr std::chrono::milliseconds kRoundGap = 40ms;
inline constexpr std::chrono::milliseconds kPasteSettle = 30ms;  // the answer reaching the clipboard owner
inline constexpr std::int64_t kRestoreDelayMs = 800;             // the paste reading the clipboard first
// From text_process_started: the overlay's progress card gives up then, so an
// answer that comes later is not pasted (the user was told the action ended;
// their focus may be elsewhere by now).
inline constexpr std::chrono::milliseconds kAnswerLimit = 25'000ms;
// Names the copy in its time-out text.
inline constexpr std::string_view kCopyLabel = "simulate_copy(xtest)";

struct SelectedTextDeps {
  state::AppState& app;
  events::EventSink& events;
  runtime::Clock& clock;
  runtime::BlockingRunner run_blocking;
  injector::ClipboardPaster& clipboard;
  desktop::FocusQueries& focus;
  platform::KeySynth& keys;
  // The REST base before resolving (the process's configuration).
  std::function<std::string()> api_base_url;
  // Blocking; run on the pool.
  std::function<std::expected<std::string, std::string>(const rest::TextProcessRequest&)> call_text_process_api;
  // The voice input's own start and stop (start answers its error text; stop
  // the final text).
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> start_recording;
  std::function<boost::asio::awaitable<std::string>()> stop_recording;
};

// Null, or the final text of a voice translation that a translate press
// ended; else the error text.
using SelectedTextAnswer = std::expected<nlohmann::ordered_json, std::string>;

class SelectedTextActions {
 public:
  explicit SelectedTextActions(SelectedTextDeps deps) : d_(std::move(deps)) {}
  SelectedTextActions(const SelectedTextActions&) = delete;
  SelectedTextActions& operator=(const SelectedTextActions&) = delete;

  // `action`: "translate", "polish" or "correct" (polish). Errors: the
  // invalid-action text, the busy-recording text, "Failed to simulate copy:
  // …", "Failed to set clipboard: …", the service's text, the voice
  // translation's start failure.
  boost::asio::awaitable<SelectedTextAnswer> process_selected_text(std::string action);

 private:
  struct Capture;
  boost::asio::awaitable<SelectedTextAnswer> run(const std::string& action);
  boost::asio::awaitable<void> mark_clipboard(Capture& c);
  boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> copy_round(
      int round, const ClipboardMarks& marks, std::optional<std::string>& last_read);
  boost::asio::awaitable<void> restore_now(const ClipboardMarks& marks);
  boost::asio::awaitable<SelectedTextAnswer> without_selection(TextAction action, const Capture& c);
  boost::asio::awaitable<SelectedTextAnswer> start_voice_translation(bool chinese);
  boost::asio::awaitable<SelectedTextAnswer> process_selection(TextAction action, const std::string& selection,
                                                               const ClipboardMarks& marks);
  boost::asio::awaitable<std::expected<std::string, std::string>> ask_service(rest::TextProcessRequest request,
                                                                              runtime::SteadyTime deadline);
  boost::asio::awaitable<SelectedTextAnswer> paste_answer(TextAction action, const std::string& selection,
                                                          const std::string& answer, const ClipboardMarks& marks,
                                                          runtime::SteadyTime deadline);
  // Logs that the action gives up for want of an answer in time; the user's text for it.
  std::string give_up_late();
  void emit_failed(TextAction action, const std::string& error);
  // A desktop call or request on the blocking pool; `unknown` when the pool
  // dropped it. Bind the result to a local before co_await: g++ 12 may
  // destroy a temporary's captures twice inside a co_await expression.
  template <class F, class T = std::invoke_result_t<F&>>
  boost::asio::awaitable<T> pooled(F call, T unknown = T{}) {
    return runtime::call_on_pool_or(d_.run_blocking, std::move(call), std::move(unknown));
  }

  SelectedTextDeps d_;
  std::atomic<bool> in_progress_{false};
};

}  // namespace qv::commands
