#include "injector/text_injector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/text/utf8.hpp"
#include "injector_test_support.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/log_capture.hpp"

namespace qv::injector {
namespace {

using platform::RoleKind;
using platform::sim::SimDesktop;
using platform::sim::SimKeyEvent;
using testing::FixedMethod;

TEST(KeyboardChunks, NeverSplitACodePointAndStayWithin16Units) {
  EXPECT_EQ(keyboard_chunks(std::u32string(16, U'a')).size(), 1u);
  EXPECT_EQ(keyboard_chunks(std::u32string(17, U'a')).size(), 2u);
  // 15 letters and an emoji make 17 units: the emoji moves whole to the next chunk.
  auto chunks = keyboard_chunks(std::u32string(15, U'a') + U"😀b");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], std::u32string(15, U'a'));
  EXPECT_EQ(chunks[1], U"😀b");
  std::u32string emoji(20, U'😀');
  for (const auto& c : keyboard_chunks(emoji)) EXPECT_LE(text::utf16_length(c), 16u);
  EXPECT_TRUE(keyboard_chunks(U"").empty());
}

TEST(LandingVerdict, Table) {
  using S = std::optional<std::string>;
  struct Case { S field; const char* text; S before; LandingVerdict want; };
  const Case cases[] = {
      {S("abc hello"), "hello", S("abc "), LandingVerdict::Landed},
      {S("abc hello"), "hello", std::nullopt, LandingVerdict::Landed},
      {S("hello"), "hello", S("hello"), LandingVerdict::NotLanded},      // already there, unchanged
      {S("abc"), "hello", S("ab"), LandingVerdict::NotLanded},
      {S("a\r\nb"), "a\nb", S(""), LandingVerdict::Landed},             // CR LF counts as LF
      {S("a\rb"), "a\r\nb", S(""), LandingVerdict::Landed},
      {S("x\r\ny"), "y", S("x\ny"), LandingVerdict::NotLanded},         // only line ends differ
      {std::nullopt, "hello", std::nullopt, LandingVerdict::Unverifiable},
      {std::nullopt, "", std::nullopt, LandingVerdict::Landed},
  };
  for (const auto& c : cases) EXPECT_EQ(landing_verdict(c.field, c.text, c.before), c.want) << c.text;
}

class InjectorTest : public ::testing::Test {
 protected:
  SimDesktop sim;
  desktop::FocusQueries focus{sim.ports()};
  ClipboardPaster paster{sim.ports()};
  FixedMethod method{InjectionMethod::Auto};
  TextInjector injector{sim.ports(), focus, paster, method};
  test::LogCapture logs;

  int key_pairs() const {
    int n = 0;
    for (const auto& e : sim.keys_log) n += e.kind == SimKeyEvent::Kind::UnicodeDown;
    return n;
  }
};

TEST_F(InjectorTest, EmptyTextDoesNothingOnEveryEntry) {
  sim.add_app(1, "Editor", "keep");
  sim.clipboard_text = "clip";
  for (auto m : {InjectionMethod::Accessibility, InjectionMethod::Clipboard, InjectionMethod::KeyboardSimulation,
                 InjectionMethod::Auto}) {
    method.method = m;
    EXPECT_TRUE(injector.inject_at_cursor(""));
    EXPECT_TRUE(injector.inject_text(""));
  }
  EXPECT_TRUE(injector.inject_at_cursor_via_ax(""));
  EXPECT_TRUE(injector.inject_text_keyboard(""));
  EXPECT_EQ(injector.verify_injection_landed("", std::nullopt), LandingVerdict::Landed);
  EXPECT_TRUE(sim.keys_log.empty());
  EXPECT_TRUE(sim.clipboard_writes.empty());
  EXPECT_EQ(sim.ax_calls, 0);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(InjectorTest, KeyboardChunksAndPauses) {
  sim.add_app(1, "Editor");
  struct Case { std::size_t units; int pairs; int64_t paused_ms; };
  for (const auto& c : {Case{16, 1, 0}, Case{17, 2, 10}, Case{1000, 63, 315}}) {
    sim.keys_log.clear();
    const auto t0 = sim.clock.now_ms();
    ASSERT_TRUE(injector.inject_text_keyboard(std::string(c.units, 'k')));
    EXPECT_EQ(key_pairs(), c.pairs) << c.units;
    EXPECT_EQ(sim.clock.now_ms() - t0, c.paused_ms) << c.units;
    EXPECT_EQ(sim.keys_log.size(), static_cast<std::size_t>(2 * c.pairs));
  }
  EXPECT_TRUE(logs.contains("Text injected via keyboard simulation (1000 UTF-16 units)"));
}

TEST_F(InjectorTest, KeyboardTypesMixedTextExactly) {
  auto field = sim.add_app(1, "Editor", "");
  const std::string text = "Hi 你好，世界 😀👍🏽 done\n第二行";
  ASSERT_TRUE(injector.inject_text_keyboard(text));
  EXPECT_EQ(field->text, text);
  for (const auto& e : sim.keys_log) EXPECT_LE(text::utf16_length(e.text), 16u);
}

TEST_F(InjectorTest, KeyDownFailureStopsAndKeepsWhatWasTyped) {
  auto field = sim.add_app(1, "Editor", "");
  sim.fail_key_down_at = 1;
  auto r = injector.inject_text_keyboard(std::string(16, 'a') + std::string(16, 'b'));
  ASSERT_FALSE(r);
  EXPECT_EQ(app_error_to_string(r.error()),
            "Injection error: Failed to inject text: Failed to create CGEvent for keyboard injection");
  EXPECT_EQ(field->text, std::string(16, 'a'));
}

TEST_F(InjectorTest, AutoIsKeyboardAndLogsBothNames) {
  auto field = sim.add_app(1, "Editor", "");
  ASSERT_TRUE(injector.inject_at_cursor("hello"));
  EXPECT_EQ(field->text, "hello");
  EXPECT_TRUE(logs.has(log::Level::Info, "Injecting text at cursor (5 chars) using Auto (resolved: KeyboardSimulation)"));
  ASSERT_TRUE(injector.inject_text("语音"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Injecting text (6 chars) using Auto (resolved: KeyboardSimulation)"));
  EXPECT_EQ(method.reads, 2);
}

TEST_F(InjectorTest, AccessibilityWithoutFocus) {
  sim.add_app(1, "Editor", "");
  sim.system_focus_broken = true;
  method.method = InjectionMethod::Accessibility;
  auto r = injector.inject_at_cursor("abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(app_error_to_string(r.error()), "Injection error: Failed to inject text: No focused element (AXError=-25212)");
  EXPECT_TRUE(sim.keys_log.empty());

  ASSERT_TRUE(injector.inject_text("abc"));  // falls back to key events
  EXPECT_EQ(key_pairs(), 1);
  EXPECT_EQ(sim.focused_field()->text, "abc");
  EXPECT_TRUE(logs.contains("No focused input element via Accessibility (AX error=-25212), falling back to keyboard simulation"));
}

TEST_F(InjectorTest, InsertKeepsTheFieldReplaceDoesNot) {
  auto field = sim.add_app(1, "Editor", "hello world");
  method.method = InjectionMethod::Accessibility;
  field->selection = {6, 5};  // "world" selected
  ASSERT_TRUE(injector.inject_at_cursor("世界"));
  EXPECT_EQ(field->text, "hello 世界");
  EXPECT_EQ(field->selection, (platform::TextRange{8, 0}));
  EXPECT_TRUE(logs.contains("Text inserted at cursor via AXSelectedText (6 chars)"));

  ASSERT_TRUE(injector.inject_text("new"));
  EXPECT_EQ(field->text, "new");
  EXPECT_TRUE(sim.keys_log.empty());
  EXPECT_TRUE(logs.contains("Text injected via Accessibility API"));
}

TEST_F(InjectorTest, AccessibilityErrors) {
  auto field = sim.add_app(1, "Editor", "ro");
  method.method = InjectionMethod::Accessibility;

  field->set_selected_error = -25205;
  auto r = injector.inject_at_cursor("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Injection error: Failed to inject text: AXSelectedText set failed (AXError=-25205)");

  field->set_value_error = -25205;
  ASSERT_TRUE(injector.inject_text("x"));
  EXPECT_TRUE(logs.contains("AXUIElementSetAttributeValue failed (-25205), falling back to keyboard"));
  EXPECT_EQ(key_pairs(), 1);

  sim.system_available = false;
  r = injector.inject_at_cursor("x");
  EXPECT_EQ(r.error().message(), "Injection error: Failed to inject text: Failed to create system-wide AX element");
  r = injector.inject_text("x");
  EXPECT_EQ(r.error().message(), "Injection error: Failed to inject text: Failed to create system-wide element");
  sim.system_available = true;

  sim.throw_on_focus = true;
  r = injector.inject_at_cursor("x");
  EXPECT_EQ(r.error().message(), "Injection error: Failed to inject text: ObjC exception during AX text insertion");
  ASSERT_TRUE(injector.inject_text("y"));  // the guard falls back to key events
  EXPECT_TRUE(logs.contains("Caught ObjC exception in inject_text_accessibility — falling back to keyboard"));
  sim.throw_on_focus = false;

  sim.trusted = false;
  EXPECT_EQ(injector.inject_at_cursor("x").error().message(), "Injection error: Accessibility permission not granted");
  EXPECT_EQ(injector.inject_text("x").error().message(), "Injection error: Accessibility permission not granted");
  method.method = InjectionMethod::KeyboardSimulation;  // the key route does not ask
  EXPECT_TRUE(injector.inject_text("z"));
}

TEST_F(InjectorTest, ClipboardMethodPastes) {
  auto field = sim.add_app(1, "Editor", "");
  sim.clipboard_text = "mine";
  method.method = InjectionMethod::Clipboard;
  ASSERT_TRUE(injector.inject_at_cursor("粘贴"));
  EXPECT_EQ(field->text, "粘贴");
  sim.clock.advance(1000);
  EXPECT_EQ(sim.clipboard_text, "mine");
}

TEST_F(InjectorTest, VerifyInjectionLanded) {
  auto field = sim.add_app(1, "Editor", "before");
  EXPECT_EQ(injector.verify_injection_landed("x", std::string("before")), LandingVerdict::NotLanded);
  field->text = "before x";
  EXPECT_EQ(injector.verify_injection_landed("x", std::string("before")), LandingVerdict::Landed);
  field->role_info.kind = RoleKind::Password;
  EXPECT_EQ(injector.verify_injection_landed("x", std::string("before")), LandingVerdict::Unverifiable);
  field->role_info.kind = RoleKind::TextField;
  sim.trusted = false;
  EXPECT_EQ(injector.verify_injection_landed("x", std::nullopt), LandingVerdict::Unverifiable);
}

}  // namespace
}  // namespace qv::injector

#include "injector/app_state_method.hpp"
#include "runtime/virtual_clock.hpp"

namespace qv::injector {
namespace {

TEST(AppStateInjectionMethod, TypesWithTheHeldMeans) {
  runtime::VirtualClock clock;
  state::AppState app(clock);
  platform::sim::SimDesktop sim;
  auto field = sim.add_app(1, "Editor", "");
  sim.clipboard_text = "mine";
  desktop::FocusQueries focus(sim.ports());
  ClipboardPaster paster(sim.ports());
  AppStateInjectionMethod method(app);
  TextInjector injector(sim.ports(), focus, paster, method);
  test::LogCapture logs;

  app.active_injection_method.set(InjectionMethod::Clipboard);
  ASSERT_TRUE(injector.inject_at_cursor("粘贴"));
  EXPECT_EQ(field->text, "粘贴");
  EXPECT_EQ(sim.keys_log.front().kind, platform::sim::SimKeyEvent::Kind::PasteDown);
  EXPECT_TRUE(logs.contains("using Clipboard (resolved: Clipboard)"));
}

TEST(AppStateInjectionMethod, ASettingsChangeDoesNotWaitForTheTyping) {
  runtime::VirtualClock clock;
  state::AppState app(clock);
  platform::sim::SimDesktop sim;
  auto field = sim.add_app(1, "Editor", "");
  desktop::FocusQueries focus(sim.ports());
  ClipboardPaster paster(sim.ports());
  AppStateInjectionMethod method(app);
  TextInjector injector(sim.ports(), focus, paster, method);
  app.active_injection_method.set(InjectionMethod::KeyboardSimulation);

  // Between two chunks of the typing, the settings window stores a change.
  std::future<void> change;
  bool waited = false;
  sim.clock.run_later(1, [&] {
    change = std::async(std::launch::async, [&] { app.active_injection_method.set(InjectionMethod::Clipboard); });
    waited = change.wait_for(std::chrono::seconds(1)) != std::future_status::ready;
  });
  const std::string text(40, 'a');
  ASSERT_TRUE(injector.inject_at_cursor(text));
  change.wait();
  EXPECT_FALSE(waited) << "the settings change waited for the typing";
  EXPECT_EQ(field->text, text);
  EXPECT_EQ(app.active_injection_method.get(), InjectionMethod::Clipboard);
}

}  // namespace
}  // namespace qv::injector
