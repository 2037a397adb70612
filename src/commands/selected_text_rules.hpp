// The decisions of the selected-text actions, kept pure so that tables of
// cases can pin them: which action, whether a recording is in the way, which
// clipboard read is the selection, what goes back on the clipboard, what
// happens without a selection, and the texts the user sees. No I/O here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "rest/text_process_client.hpp"
#include "state/states.hpp"

namespace qv::commands {

enum class TextAction { Translate, Polish };

// "translate" or "polish", as sent to the service and in the events.
std::string_view to_string(TextAction action);

// "translate", "polish", and "correct" (which is polish). Anything else:
// "Invalid action '{}'. Allowed: [\"translate\", \"correct\", \"polish\"]".
std::expected<TextAction, std::string> parse_action(std::string_view action);

// A recording in the way: a translate press during a voice translation ends
// that recording; any other press during Recording or Locked is refused with
// kBusyRecordingText.
enum class RecordingGate { Proceed, StopVoiceTranslation, Busy };
RecordingGate recording_gate(TextAction action, state::RecordingState state, bool voice_translation_pending);

inline constexpr std::string_view kBusyRecordingText =
    "当前正在语音转写中，请先结束当前录音后再使用该快捷键";

// The text put on the clipboard before the copy, so that a clipboard the copy
// left alone is told apart from a selection.
std::string selection_probe(std::uint64_t unix_nanos);

// What was on the clipboard before and what the action wrote over it.
struct ClipboardMarks {
  std::optional<std::string> saved;  // the user's text
  std::string probe;
  bool probe_written = false;
  bool sentinel_written = false;  // an empty text, when the probe could not be written
  // A clipboard that still holds the mark is known to be untouched by the copy.
  bool reliable() const { return probe_written || sentinel_written; }
};

// Whether one clipboard read is the selection: text that is not blank and,
// with the probe written, differs from it; with only the empty sentinel, any
// such text; with neither, it must differ from the saved text.
bool is_selection(const std::optional<std::string>& read, const ClipboardMarks& marks);

// What to put back at once when the action ends without a paste: the saved
// text, else an empty text over a mark we wrote, else nothing.
std::optional<std::string> immediate_restore(const ClipboardMarks& marks);

enum class NoSelectionStep { PolishTip, StartVoiceTranslation, UnreliableTip };
NoSelectionStep no_selection_step(TextAction action, bool reliable_detection);

// The overlay tips of PolishTip and UnreliableTip, Chinese or English.
struct OverlayTip {
  std::string_view message;
  int duration_ms = 0;
};
OverlayTip no_selection_tip(NoSelectionStep step, bool chinese);
// Texts are Chinese when the interface language begins with "zh".
bool chinese_ui(std::string_view ui_language);
std::string voice_translation_failed_text(bool chinese, std::string_view error);
// The action gave up on the service after `limit_s` seconds: nothing is pasted.
std::string answer_too_late_text(bool chinese, int limit_s);

// "Failed to simulate copy: Injection error: Failed to inject text: {detail}".
std::string copy_failure_text(std::string_view detail);

// The request for the service: translate sends neither the application's
// name nor the input context but the target language; polish the other way
// round. The token is the access token, else the API key (the settings' own,
// else the environment's).
rest::TextProcessRequest build_text_request(TextAction action, std::string base_url, std::string text,
                                      std::optional<std::string> app_name, std::optional<std::string> input_context,
                                      const config::Settings& settings, std::optional<std::string> access_token);

// Optional values in log lines: "Some(v)" or "None".
template <class T>
std::string some_or_none(const std::optional<T>& v);

}  // namespace qv::commands
