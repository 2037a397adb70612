#include "hotkey/hotkey.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"

namespace qv::hotkey {
namespace {

using platform::kAlt;
using platform::kControl;
using platform::kShift;
using platform::kSuper;
using platform::Shortcut;

struct ParseCase {
  const char* text;
  std::optional<Shortcut> expected;
  std::vector<std::string> warned_parts;  // untrimmed, in order
};

TEST(ParseHotkey, Table) {
  const ParseCase cases[] = {
      {"CommandOrControl+Shift+Space", Shortcut{kControl | kShift, "Space"}, {}},
      {"CmdOrCtrl+Shift+Space", Shortcut{kControl | kShift, "Space"}, {}},
      {"CommandOrControl+Ctrl+K", Shortcut{kControl, "KeyK"}, {}},
      {"Meta+Shift+Space", Shortcut{kSuper | kShift, "Space"}, {}},
      {"Command+Cmd+Space", Shortcut{kSuper, "Space"}, {}},
      {" Alt + Space ", Shortcut{kAlt, "Space"}, {}},
      {"\u00A0Ctrl\u3000+\u2003Option+Return", Shortcut{kControl | kAlt, "Enter"}, {}},
      {"cmd+a", Shortcut{0, "KeyA"}, {"cmd"}},
      {"Shift+A+B", Shortcut{kShift, "KeyB"}, {}},
      {"Fn+F5", Shortcut{0, "F5"}, {}},
      {"FN+fn+F24", Shortcut{0, "F24"}, {}},
      {"Ctrl+Alt", std::nullopt, {}},
      {"Ctrl++", std::nullopt, {"", ""}},
      {"", std::nullopt, {""}},
      {"Option+Num5", std::nullopt, {"Num5"}},
      {"Option+NUM5", Shortcut{kAlt, "Numpad5"}, {}},
      {"Alt+NUMPAD0", Shortcut{kAlt, "Numpad0"}, {}},
      {"Ctrl+Plus", std::nullopt, {"Plus"}},
      {"Ctrl+Insert+K", Shortcut{kControl, "KeyK"}, {"Insert"}},
      {"ctrl+Shift+K", Shortcut{kShift, "KeyK"}, {"ctrl"}},
      {"Shift+7", Shortcut{kShift, "Digit7"}, {}},
      {"F25", std::nullopt, {"F25"}},
      {"F0", std::nullopt, {"F0"}},
      {"Alt+Esc", Shortcut{kAlt, "Escape"}, {}},
      {"Ctrl+ForwardDelete", Shortcut{kControl, "Delete"}, {}},
      {"Ctrl+Up", Shortcut{kControl, "ArrowUp"}, {}},
      {"Ctrl+~", Shortcut{kControl, "Backquote"}, {}},
      {"Ctrl+`", Shortcut{kControl, "Backquote"}, {}},
      {"Ctrl+_", Shortcut{kControl, "Minus"}, {}},
      {"Ctrl+{", Shortcut{kControl, "BracketLeft"}, {}},
      {"Ctrl+|", Shortcut{kControl, "Backslash"}, {}},
      {"Ctrl+\"", Shortcut{kControl, "Quote"}, {}},
      {"Ctrl+<", Shortcut{kControl, "Comma"}, {}},
      {"Ctrl+?", Shortcut{kControl, "Slash"}, {}},
      {"Ctrl+SEMICOLON", Shortcut{kControl, "Semicolon"}, {}},
      {"Ctrl+semicolon", std::nullopt, {"semicolon"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::LogCapture logs;
    EXPECT_EQ(parse_hotkey(c.text), c.expected);
    std::vector<std::string> warned;
    bool error_line = false;
    for (const auto& r : logs.records()) {
      EXPECT_EQ(r.target, "murmelin_lib");
      if (r.level == log::Level::Warn) {
        auto prefix = std::string("Unknown hotkey part: '");
        ASSERT_TRUE(r.message.starts_with(prefix)) << r.message;
        auto end = r.message.find("' — hotkey string: '");
        warned.push_back(r.message.substr(prefix.size(), end - prefix.size()));
        EXPECT_TRUE(r.message.ends_with("— hotkey string: '" + std::string(c.text) + "'"));
      }
      if (r.level == log::Level::Error) {
        EXPECT_EQ(r.message, "Failed to parse any key code from hotkey string: '" + std::string(c.text) + "'");
        error_line = true;
      }
    }
    EXPECT_EQ(warned, c.warned_parts);
    EXPECT_EQ(error_line, !c.expected.has_value());
  }
}

TEST(ParseHotkey, UnknownPartIsLoggedUntrimmed) {
  test::LogCapture logs;
  EXPECT_EQ(parse_hotkey("Ctrl+ cmd +K"), (Shortcut{kControl, "KeyK"}));
  EXPECT_TRUE(logs.has(log::Level::Warn, "Unknown hotkey part: ' cmd ' — hotkey string: 'Ctrl+ cmd +K'"));
}

TEST(RegisterShortcut, SuccessParseErrorAndRefusal) {
  platform::sim::SimShortcuts shortcuts;
  test::LogCapture logs;
  ASSERT_TRUE(register_shortcut(shortcuts, "CommandOrControl+Shift+Space"));
  EXPECT_TRUE(shortcuts.is_registered(Shortcut{kControl | kShift, "Space"}));
  const auto line = "Registering global shortcut: " + Shortcut{kControl | kShift, "Space"}.describe();
  EXPECT_TRUE(logs.has(log::Level::Info, line));
  EXPECT_TRUE(logs.has(log::Level::Info, "Global shortcut registered successfully"));

  // The same combination again: the shell's refusal text is passed on.
  auto again = register_shortcut(shortcuts, "Ctrl+Shift+Space");
  ASSERT_FALSE(again);
  const auto expected = "Failed to register shortcut: shortcut already registered: " +
                        Shortcut{kControl | kShift, "Space"}.describe();
  EXPECT_EQ(again.error(), expected);

  auto bad = register_shortcut(shortcuts, "Ctrl+Alt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to parse hotkey: Ctrl+Alt");

  // A combination another client holds.
  shortcuts.take_by_other_client(Shortcut{kControl, "KeyJ"});
  auto taken = register_shortcut(shortcuts, "Ctrl+J");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().starts_with("Failed to register shortcut: combination grabbed by another client"));
  EXPECT_EQ(shortcuts.registered().size(), 1u);
}

}  // namespace
}  // namespace qv::hotkey
