#include "commands/selected_text_rules.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace qv::commands {
namespace {

using state::RecordingState;

TEST(SelectedTextRules, ActionsAreTheThreeNamesWithCorrectTakenAsPolish) {
  struct Case {
    const char* given;
    std::optional<TextAction> want;
  };
  const Case cases[] = {{"translate", TextAction::Translate}, {"polish", TextAction::Polish},
                        {"correct", TextAction::Polish},      {"Translate", std::nullopt},
                        {"", std::nullopt},                   {"summarize", std::nullopt}};
  for (const auto& c : cases) {
    auto r = parse_action(c.given);
    if (c.want) {
      ASSERT_TRUE(r) << c.given;
      EXPECT_EQ(*r, *c.want) << c.given;
    } else {
      ASSERT_FALSE(r) << c.given;
      EXPECT_EQ(r.error(), std::string("Invalid action '") + c.given +
                               "'. Allowed: [\"translate\", \"correct\", \"polish\"]");
    }
  }
  EXPECT_EQ(to_string(*parse_action("correct")), "polish");
}

TEST(SelectedTextRules, ARecordingInTheWayIsStoppedOnlyByTranslateDuringAVoiceTranslation) {
  struct Case {
    TextAction action;
    RecordingState state;
    bool voice_translation;
    RecordingGate want;
  };
  const Case cases[] = {
      {TextAction::Translate, RecordingState::Recording, true, RecordingGate::StopVoiceTranslation},
      {TextAction::Translate, RecordingState::Locked, true, RecordingGate::StopVoiceTranslation},
      {TextAction::Translate, RecordingState::Recording, false, RecordingGate::Busy},
      {TextAction::Polish, RecordingState::Recording, true, RecordingGate::Busy},
      {TextAction::Polish, RecordingState::Locked, false, RecordingGate::Busy},
      {TextAction::Translate, RecordingState::Idle, true, RecordingGate::Proceed},
      {TextAction::Polish, RecordingState::Processing, false, RecordingGate::Proceed},
      {TextAction::Translate, RecordingState::Pending, false, RecordingGate::Proceed},
      {TextAction::Polish, RecordingState::Injecting, false, RecordingGate::Proceed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_gate(c.action, c.state, c.voice_translation), c.want)
        << to_string(c.action) << " " << state::to_string(c.state) << " " << c.voice_translation;
  }
}

TEST(SelectedTextRules, AClipboardReadIsTheSelectionOnlyWhenItCannotBeTheMarkOrTheOldText) {
  const std::string probe = selection_probe(42);
  EXPECT_EQ(probe, "__QUILLVOX_SELECTION_PROBE_42__");
  ClipboardMarks with_probe{"old", probe, true, false};
  ClipboardMarks sentinel_only{"old", probe, false, true};
  ClipboardMarks neither{"old", probe, false, false};
  ClipboardMarks neither_nothing_saved{std::nullopt, probe, false, false};
  struct Case {
    const ClipboardMarks* marks;
    std::optional<std::string> read;
    bool want;
  };
  const Case cases[] = {
      {&with_probe, probe, false},          // the copy left the clipboard alone
      {&with_probe, "old", true},           // selecting what was copied before still counts
      {&with_probe, "picked", true},        //
      {&with_probe, " \t\n", false},        // blank
      {&with_probe, std::nullopt, false},   // no text
      {&sentinel_only, "old", true},        //
      {&sentinel_only, "", false},          // the sentinel itself
      {&neither, "old", false},             // cannot be told from the old clipboard
      {&neither, "picked", true},           //
      {&neither_nothing_saved, "x", true},  //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_selection(c.read, *c.marks), c.want) << c.read.value_or("<none>");
  }
}

TEST(SelectedTextRules, WithoutAPasteTheSavedTextOrAnEmptyTextOverOurMarkGoesBack) {
  EXPECT_EQ(immediate_restore({"old", "p", true, false}), "old");
  EXPECT_EQ(immediate_restore({std::nullopt, "p", true, false}), "");
  EXPECT_EQ(immediate_restore({std::nullopt, "p", false, true}), "");
  EXPECT_EQ(immediate_restore({std::nullopt, "p", false, false}), std::nullopt);
}

TEST(SelectedTextRules, WithoutSelectionPolishTipsAndTranslateListensOnlyWhenDetectionWasReliable) {
  EXPECT_EQ(no_selection_step(TextAction::Polish, true), NoSelectionStep::PolishTip);
  EXPECT_EQ(no_selection_step(TextAction::Polish, false), NoSelectionStep::PolishTip);
  EXPECT_EQ(no_selection_step(TextAction::Translate, true), NoSelectionStep::StartVoiceTranslation);
  EXPECT_EQ(no_selection_step(TextAction::Translate, false), NoSelectionStep::UnreliableTip);
}

TEST(SelectedTextRules, TipsAndErrorsFollowTheInterfaceLanguage) {
  struct Case {
    const char* ui;
    bool chinese;
  };
  for (const Case& c : {Case{"zh", true}, Case{"zh-CN", true}, Case{"zh-TW", true}, Case{"en", false},
                        Case{"", false}, Case{"ZH", false}}) {
    EXPECT_EQ(chinese_ui(c.ui), c.chinese) << c.ui;
  }
  auto polish_zh = no_selection_tip(NoSelectionStep::PolishTip, true);
  EXPECT_EQ(polish_zh.message, "文本润色需要先选中一段文本。请先选中要润色的内容后再按润色快捷键。");
  EXPECT_EQ(polish_zh.duration_ms, 3600);
  auto polish_en = no_selection_tip(NoSelectionStep::PolishTip, false);
  EXPECT_EQ(polish_en.message, "Polish requires selected text. Please select the text you want to polish first.");
  EXPECT_EQ(polish_en.duration_ms, 3600);
  auto unsure_zh = no_selection_tip(NoSelectionStep::UnreliableTip, true);
  EXPECT_EQ(unsure_zh.message, "未能可靠读取当前选中文本，请重试翻译快捷键（本次不会自动进入语音翻译）。");
  EXPECT_EQ(unsure_zh.duration_ms, 3200);
  auto unsure_en = no_selection_tip(NoSelectionStep::UnreliableTip, false);
  EXPECT_EQ(unsure_en.message, "Could not reliably read the selected text. Please retry the translate shortcut.");
  EXPECT_EQ(unsure_en.duration_ms, 3200);
  EXPECT_EQ(voice_translation_failed_text(true, "no mic"), "启动语音翻译失败：no mic");
  EXPECT_EQ(voice_translation_failed_text(false, "no mic"), "Failed to start voice translation: no mic");
  EXPECT_EQ(answer_too_late_text(true, 25), "文本处理服务在 25 秒内没有回应，结果不会再粘贴。");
  EXPECT_EQ(answer_too_late_text(false, 25), "The text service did not answer within 25 s; its result will not be pasted.");
  EXPECT_EQ(copy_failure_text("simulate_copy(xtest) timeout after 1500ms"),
            "Failed to simulate copy: Injection error: Failed to inject text: simulate_copy(xtest) timeout after 1500ms");
}

TEST(SelectedTextRules, TranslateSendsTheTargetLanguageButNeitherApplicationNorContext) {
  config::Settings s;
  s.translate_target_language = "ja";
  s.api_key = "key-from-settings";
  auto t = build_text_request(TextAction::Translate, "http://b", "hello", "Editor", "ctx", s, std::nullopt);
  EXPECT_EQ(t.action, "translate");
  EXPECT_EQ(t.target_language, "ja");
  EXPECT_EQ(t.app_name, std::nullopt);
  EXPECT_EQ(t.input_context, std::nullopt);
  EXPECT_EQ(t.token, "key-from-settings");

  auto p = build_text_request(TextAction::Polish, "http://b", "hello", "Editor", "ctx", s, "access");
  EXPECT_EQ(p.action, "polish");
  EXPECT_EQ(p.target_language, std::nullopt);
  EXPECT_EQ(p.app_name, "Editor");
  EXPECT_EQ(p.input_context, "ctx");
  EXPECT_EQ(p.token, "access");

  s.api_key.reset();
  EXPECT_EQ(build_text_request(TextAction::Polish, "b", "t", {}, {}, s, std::nullopt).token, std::nullopt);
  // A key given only in the environment is used too.
  qv::test::ScopedEnv key("QUILLVOX_API_KEY", "key-from-env");
  EXPECT_EQ(build_text_request(TextAction::Polish, "b", "t", {}, {}, s, std::nullopt).token, "key-from-env");
  EXPECT_EQ(build_text_request(TextAction::Polish, "b", "t", {}, {}, s, "access").token, "access");
}

TEST(SelectedTextRules, OptionalLogValuesReadSomeOrNone) {
  EXPECT_EQ(some_or_none(std::optional<std::int32_t>(42)), "Some(42)");
  EXPECT_EQ(some_or_none(std::optional<std::int32_t>()), "None");
  EXPECT_EQ(some_or_none(std::optional<std::size_t>(0)), "Some(0)");
}

}  // namespace
}  // namespace qv::commands
