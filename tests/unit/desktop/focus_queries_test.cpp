#include "desktop/focus_queries.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "support/log_capture.hpp"

namespace qv::desktop {
namespace {

using platform::Point;
using platform::Rect;
using platform::RoleKind;
using platform::sim::SimDesktop;
using platform::sim::SimElement;

TEST(ParsePidText, AcceptsTrimmedSignedDecimalsOnly) {
  struct Case { const char* in; std::optional<int32_t> out; };
  const Case cases[] = {
      {" 4242\n", 4242}, {"-5", -5}, {"+7", 7}, {"", std::nullopt}, {"  ", std::nullopt},
      {"abc", std::nullopt}, {"12 3", std::nullopt}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parse_pid_text(c.in), c.out) << "input '" << c.in << "'";
}

TEST(CutInputContext, KeepsTheLast500BytesCutForwardToACharacter) {
  EXPECT_EQ(cut_input_context("short"), "short");
  EXPECT_EQ(cut_input_context(std::string(500, 'a')), std::string(500, 'a'));

  const std::string tail(500, 'z');
  EXPECT_EQ(cut_input_context(std::string(1500, 'x') + tail), "..." + tail);

  // The cut falls on the second byte of "é": it moves to the next character.
  const std::string text = std::string(1000, 'x') + "é" + std::string(499, 'y');
  const auto got = cut_input_context(text);
  EXPECT_EQ(got, "..." + std::string(499, 'y'));
  EXPECT_LE(got.size(), 503u);
}

TEST(ScreenContaining, UsesHalfOpenFrames) {
  const std::vector<Rect> screens{{0, 0, 1280, 800}, {1280, -100, 1920, 1080}};
  struct Case { Point p; std::optional<Rect> want; };
  const Case cases[] = {
      {{10, 10}, screens[0]},
      {{1279.5, 799}, screens[0]},
      {{1280, 0}, screens[1]},   // the first screen's right edge belongs to the next one
      {{100, 800}, std::nullopt},  // bottom edge excluded
      {{1500, -100}, screens[1]},
      {{-1, 5}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screen_containing(screens, c.p), c.want) << c.p.x << "," << c.p.y;
}

class FocusQueriesTest : public ::testing::Test {
 protected:
  SimDesktop sim;
  FocusQueries q{sim.ports()};
  test::LogCapture logs;
};

TEST_F(FocusQueriesTest, EmptyValueWithoutChildTextIsAnEmptyTierOneHit) {
  sim.add_app(10, "Editor", "");
  EXPECT_EQ(q.snapshot_focused_text(), std::optional<std::string>(""));
  EXPECT_TRUE(logs.contains("[ax_snapshot] hit path=systemwide_value len=0 (empty=true)"));
}

TEST_F(FocusQueriesTest, TextOnlyInDescendantsIsFoundByTheWalk) {
  auto field = sim.add_app(10, "Browser");
  field->text.reset();  // not a string
  auto a = std::make_shared<SimElement>(&sim);
  auto b = std::make_shared<SimElement>(&sim);
  a->text = "";
  b->text = "网页里的文字";
  a->kids = {nullptr, b};
  field->kids = {a};
  EXPECT_EQ(q.snapshot_focused_text(), std::optional<std::string>("网页里的文字"));
  EXPECT_TRUE(logs.contains("[ax_snapshot] hit path=systemwide_walk len=6 (empty=false)"));
}

TEST_F(FocusQueriesTest, WalkStopsAtDepthFourAndBudgetEighty) {
  auto field = sim.add_app(10, "Deep");
  field->text.reset();
  // A chain of empty elements; the text sits at `depth` levels below the field.
  auto chain = [&](int depth) {
    auto top = std::make_shared<SimElement>(&sim);
    auto cur = top;
    for (int i = 1; i < depth; ++i) {
      auto next = std::make_shared<SimElement>(&sim);
      next->text = "";
      cur->kids = {next};
      cur = next;
    }
    cur->text = "found";
    top->text = depth == 1 ? "found" : "";
    return top;
  };
  int budget = kWalkBudget;
  field->kids = {chain(4)};
  EXPECT_EQ(q.find_text_in_children(*field, kWalkDepth, budget), std::optional<std::string>("found"));
  budget = kWalkBudget;
  field->kids = {chain(5)};
  EXPECT_EQ(q.find_text_in_children(*field, kWalkDepth, budget), std::nullopt);

  // 100 empty children: each costs two budget steps (the visit and the search
  // below it), so the budget of 80 runs out before child 60.
  field->kids.clear();
  for (int i = 0; i < 100; ++i) {
    auto c = std::make_shared<SimElement>(&sim);
    c->text = i == 60 ? "late" : "";
    c->has_value = true;
    field->kids.push_back(c);
  }
  budget = kWalkBudget;
  EXPECT_EQ(q.find_text_in_children(*field, kWalkDepth, budget), std::nullopt);
  field->kids[30]->text = "early";
  budget = kWalkBudget;
  EXPECT_EQ(q.find_text_in_children(*field, kWalkDepth, budget), std::optional<std::string>("early"));
}

TEST_F(FocusQueriesTest, HiddenTreeIsReadAfterWakeAndPause) {
  sim.add_app(10, "Electronish", "hello");
  sim.apps[10].hidden_until_manual = true;
  const auto t0 = sim.clock.now_ms();
  EXPECT_EQ(q.snapshot_focused_text(), std::optional<std::string>("hello"));
  EXPECT_EQ(sim.clock.now_ms() - t0, 40);
  EXPECT_TRUE(logs.contains("[AXManual] Enabled AXManualAccessibility for PID=10"));
  EXPECT_TRUE(logs.contains("[ax_snapshot] hit path=app_value_after_wake pid=10 len=5 (empty=false)"));
}

TEST_F(FocusQueriesTest, BrokenSystemRouteFallsBackToTheApplication) {
  sim.add_app(10, "Editor", "abc");
  sim.system_focus_broken = true;
  EXPECT_EQ(q.snapshot_focused_text(), std::optional<std::string>("abc"));
  EXPECT_TRUE(logs.contains("path=app_value pid=10"));
}

TEST_F(FocusQueriesTest, AllTiersMissing) {
  sim.add_app(10, "Editor");
  sim.apps[10].focused->has_value = false;
  EXPECT_EQ(q.snapshot_focused_text(), std::nullopt);
  EXPECT_TRUE(logs.contains("[ax_snapshot] miss pid=10 (all tiers failed)"));

  sim.front_pid = 0;
  EXPECT_EQ(q.snapshot_focused_text(), std::nullopt);
  EXPECT_TRUE(logs.contains("[ax_snapshot] miss: no frontmost pid"));
}

TEST_F(FocusQueriesTest, PasswordFieldIsNeverRead) {
  auto field = sim.add_app(10, "Login", "hunter2");
  field->role_info = {RoleKind::Password, "AXSecureTextField"};
  auto child = std::make_shared<SimElement>(&sim);
  child->text = "hunter2";
  field->kids = {child};
  EXPECT_EQ(q.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(q.get_focused_input_context(), std::nullopt);
  EXPECT_EQ(q.detect_text_input(), InputDetection::Detected);  // still a text input
  EXPECT_EQ(field->value_reads, 0);
  EXPECT_EQ(child->value_reads, 0);
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("hunter2"), std::string::npos);
}

TEST_F(FocusQueriesTest, SnapshotAnswersNothingWhenUntrustedOrThrowing) {
  sim.add_app(10, "Editor", "abc");
  sim.trusted = false;
  EXPECT_EQ(q.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(sim.ax_calls, 0);
  sim.trusted = true;
  sim.throw_on_focus = true;
  EXPECT_EQ(q.snapshot_focused_text(), std::nullopt);
  EXPECT_EQ(q.get_focused_input_context(), std::nullopt);
  EXPECT_TRUE(logs.contains("Caught ObjC exception in get_focused_input_context — skipping context capture"));
}

TEST_F(FocusQueriesTest, InputContextCutsLongFields) {
  sim.add_app(10, "Editor", std::string(2000, 'q'));
  auto ctx = q.get_focused_input_context();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(*ctx, "..." + std::string(500, 'q'));
  EXPECT_TRUE(logs.contains("Captured input context: 503 chars"));
  sim.apps[10].focused->text = "";
  EXPECT_EQ(q.get_focused_input_context(), std::nullopt);
}

TEST_F(FocusQueriesTest, CaretOffsetCountsCodePoints) {
  auto field = sim.add_app(10, "Editor", "");
  field->type(U"语音😀ab");
  EXPECT_EQ(q.get_caret_offset(), 5);
  field->selection = {1, 2};
  EXPECT_EQ(q.get_caret_offset(), 1);
  field->has_text_range = false;
  EXPECT_EQ(q.get_caret_offset(), std::nullopt);
}

TEST_F(FocusQueriesTest, DetectTextInputFollowsTheOrderOfEvidence) {
  auto field = sim.add_app(10, "App", "x");
  struct Case { RoleKind kind; bool range; std::optional<std::string> value; InputDetection want; const char* log; };
  const Case cases[] = {
      {RoleKind::Other, true, std::nullopt, InputDetection::Detected, "AXSelectedTextRange present (role=R)"},
      {RoleKind::TextArea, false, std::nullopt, InputDetection::Detected, "role=R is a text input type"},
      {RoleKind::Other, false, std::string("v"), InputDetection::Detected, "AXValue is string (role=R)"},
      {RoleKind::Other, false, std::nullopt, InputDetection::NotDetected,
       "[InputDetect] NotDetected — role=R, no AXSelectedTextRange (err=-25205), no string AXValue"},
  };
  for (const auto& c : cases) {
    logs.clear();
    field->role_info = {c.kind, "R"};
    field->has_text_range = c.range;
    field->text = c.value;
    EXPECT_EQ(q.detect_text_input(), c.want) << c.log;
    EXPECT_TRUE(logs.contains(c.log)) << c.log;
  }
  sim.system_focus_broken = true;
  EXPECT_EQ(q.detect_text_input(), InputDetection::Unknown);
  EXPECT_TRUE(logs.contains("[InputDetect] No focused element (AXError=-25212) → Unknown"));
  sim.trusted = false;
  EXPECT_EQ(q.detect_text_input(), InputDetection::Unknown);
  sim.trusted = true;
  sim.throw_on_focus = true;
  EXPECT_EQ(q.detect_text_input(), InputDetection::Unknown);
  EXPECT_TRUE(logs.contains("[InputDetect] ObjC exception → Unknown"));
}

TEST_F(FocusQueriesTest, CaretPositionAndElementFallback) {
  auto field = sim.add_app(10, "App", "hello");
  field->frame = Rect{100, 200, 300, 24};
  auto p = q.get_focused_element_position();
  ASSERT_TRUE(p);
  const auto r = field->caret_rect(5);
  EXPECT_EQ(*p, (Point{r.x, r.y + r.height / 2}));

  field->bounds_supported = false;
  EXPECT_EQ(q.get_focused_element_position(), (Point{250, 200}));
  EXPECT_TRUE(logs.contains("Focused element fallback position: (250, 200)"));

  field->frame.reset();
  EXPECT_EQ(q.get_focused_element_position(), std::nullopt);
}

TEST_F(FocusQueriesTest, FrontmostPidFallsBackToTheTool) {
  sim.add_app(77, "Term");
  EXPECT_EQ(q.get_frontmost_app_pid(), 77);

  sim.front_pid = 0;
  sim.pid_tool = {"xdotool", true, 0, " 4242\n"};
  EXPECT_EQ(q.get_frontmost_app_pid(), 4242);
  sim.pid_tool = {"xdotool", true, 1, ""};
  EXPECT_EQ(q.get_frontmost_app_pid(), std::nullopt);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Failed to get frontmost app PID via xdotool"));
  sim.pid_tool = {"xdotool", true, std::nullopt, "12"};  // killed by a signal
  EXPECT_EQ(q.get_frontmost_app_pid(), std::nullopt);
  sim.pid_tool = {"xdotool", false, std::nullopt, ""};
  EXPECT_EQ(q.get_frontmost_app_pid(), std::nullopt);
}

TEST_F(FocusQueriesTest, FrontmostNameFallsBackToTheTool) {
  sim.add_app(77, "Term");
  EXPECT_EQ(q.get_frontmost_app_name(), std::optional<std::string>("Term"));
  sim.front_name_known = false;
  sim.name_tool = {"xdotool", true, 0, "  \n"};
  EXPECT_EQ(q.get_frontmost_app_name(), std::nullopt);
  sim.name_tool = {"xdotool", true, 0, " gedit\n"};
  EXPECT_EQ(q.get_frontmost_app_name(), std::optional<std::string>("gedit"));
}

TEST_F(FocusQueriesTest, ActivationOutcomes) {
  sim.add_app(5, "A");
  sim.add_app(6, "B");
  EXPECT_TRUE(q.activate_app_by_pid(6));
  EXPECT_EQ(sim.front_pid, 6);
  EXPECT_TRUE(logs.contains("Activate app PID 6: success=true"));

  sim.activation[5] = {platform::ActivateStatus::TimedOut, {}};
  const auto t0 = sim.clock.now_ms();
  EXPECT_FALSE(q.activate_app_by_pid(5));
  EXPECT_EQ(sim.clock.now_ms() - t0, 1200);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Failed to activate app PID 5: activate_app_by_pid timeout after 1200ms"));

  sim.activation[5] = {platform::ActivateStatus::Failed, "no window for pid 5"};
  EXPECT_FALSE(q.activate_app_by_pid(5));
  EXPECT_TRUE(logs.has(log::Level::Warn, "Failed to activate app PID 5: no window for pid 5"));
}

TEST_F(FocusQueriesTest, CursorScreenFrame) {
  sim.screen_list = {{0, 0, 1280, 800}, {1280, 0, 1024, 768}};
  sim.pointer_at = Point{1300, 10};
  EXPECT_EQ(q.get_cursor_screen_frame(), (Rect{1280, 0, 1024, 768}));
  sim.pointer_at = Point{1280 + 1024, 10};
  EXPECT_EQ(q.get_cursor_screen_frame(), std::nullopt);
  sim.screen_list.clear();
  EXPECT_EQ(q.get_cursor_screen_frame(), std::nullopt);
}

TEST_F(FocusQueriesTest, ManualAccessibilityLogsEachOutcome) {
  sim.add_app(10, "A");
  q.enable_manual_accessibility(99);
  EXPECT_TRUE(logs.has(log::Level::Debug, "[AXManual] Failed to create AX element for PID=99"));
  sim.apps[10].manual_error = -25205;
  q.enable_manual_accessibility(10);
  EXPECT_TRUE(logs.has(log::Level::Debug, "[AXManual] AXManualAccessibility not supported for PID=10 (err=-25205)"));
}

}  // namespace
}  // namespace qv::desktop
