#include "commands/selected_text_rules.hpp"

#include <fmt/format.h>

#include "config/settings_ops.hpp"
#include "core/errors/app_error.hpp"

namespace qv::commands {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

constexpr OverlayTip kPolishTipZh{"文本润色需要先选中一段文本。请先选中要润色的内容后再按润色快捷键。", 3600};
constexpr OverlayTip kPolishTipEn{"Polish requires selected text. Please select the text you want to polish first.",
                                  3600};
constexpr OverlayTip kUnreliableTipZh{"未能可靠读取当前选中文本，请重试翻译快捷键（本次不会自动进入语音翻译）。", 3200};
constexpr OverlayTip kUnreliableTipEn{"Could not reliably read the selected text. Please retry the translate shortcut.",
                                      3200};

}  // namespace

std::string_view to_string(TextAction action) { return action == TextAction::Translate ? "translate" : "polish"; }

std::expected<TextAction, std::string> parse_action(std::string_view action) {
  if (action == "translate") return TextAction::Translate;
  if (action == "polish" || action == "correct") return TextAction::Polish;
  return std::unexpected(
      fmt::format("Invalid action '{}'. Allowed: [\"translate\", \"correct\", \"polish\"]", action));
}

RecordingGate recording_gate(TextAction action, state::RecordingState state, bool voice_translation_pending) {
  if (state != state::RecordingState::Recording && state != state::RecordingState::Locked) {
    return RecordingGate::Proceed;
  }
  if (action == TextAction::Translate && voice_translation_pending) return RecordingGate::StopVoiceTranslation;
  return RecordingGate::Busy;
}

std::string selection_probe(std::uint64_t unix_nanos) {
  return fmt::format("__QUILLVOX_SELECTION_PROBE_{}__", unix_nanos);
}

bool is_selection(const std::optional<std::string>& read, const ClipboardMarks& marks) {
  if (!read || blank(*read)) return false;
  if (marks.probe_written) return *read != marks.probe;
  if (marks.sentinel_written) return true;
  return !marks.saved || *read != *marks.saved;
}

std::optional<std::string> immediate_restore(const ClipboardMarks& marks) {
  if (marks.saved) return marks.saved;
  if (marks.reliable()) return std::string();
  return std::nullopt;
}

NoSelectionStep no_selection_step(TextAction action, bool reliable_detection) {
  if (action == TextAction::Polish) return NoSelectionStep::PolishTip;
  return reliable_detection ? NoSelectionStep::StartVoiceTranslation : NoSelectionStep::UnreliableTip;
}

OverlayTip no_selection_tip(NoSelectionStep step, bool chinese) {
  if (step == NoSelectionStep::PolishTip) return chinese ? kPolishTipZh : kPolishTipEn;
  return chinese ? kUnreliableTipZh : kUnreliableTipEn;
}

bool chinese_ui(std::string_view ui_language) { return ui_language.starts_with("zh"); }

std::string voice_translation_failed_text(bool chinese, std::string_view error) {
  return chinese ? fmt::format("启动语音翻译失败：{}", error) : fmt::format("Failed to start voice translation: {}", error);
}

std::string answer_too_late_text(bool chinese, int limit_s) {
  return chinese ? fmt::format("文本处理服务在 {} 秒内没有回应，结果不会再粘贴。", limit_s)
                 : fmt::format("The text service did not answer within {} s; its result will not be pasted.", limit_s);
}

std::string copy_failure_text(std::string_view detail) {
  return fmt::format("Failed to simulate copy: {}",
                     app_error_to_string(AppError(InjectionError::inject_failed(std::string(detail)))));
}

rest::TextProcessRequest build_text_request(TextAction action, std::string base_url, std::string text,
                                      std::optional<std::string> app_name, std::optional<std::string> input_context,
                                      const config::Settings& settings, std::optional<std::string> access_token) {
  rest::TextProcessRequest r;
  r.base_url = std::move(base_url);
  r.text = std::move(text);
  r.action = std::string(to_string(action));
  if (action == TextAction::Translate) {
    r.target_language = settings.translate_target_language;
  } else {
    r.app_name = std::move(app_name);
    r.input_context = std::move(input_context);
  }
  r.token = access_token ? std::move(access_token) : config::effective_api_key(settings);
  return r;
}

template <class T>
std::string some_or_none(const std::optional<T>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}
template std::string some_or_none(const std::optional<std::int32_t>&);
template std::string some_or_none(const std::optional<std::size_t>&);

}  // namespace qv::commands
