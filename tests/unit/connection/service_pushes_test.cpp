// Service pushes on the simulated desktop: deliveries typed into the sim
// field with what happened reported back, cursor-context replies, device
// prompts, and bad pushes dropped. Replies are read from a socketless
// connection's send queue; blocking jobs run when the test drains them.
#include "connection/service_pushes.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "connection/delivery_rules.hpp"
#include "injector/desktop_services.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "protocol/message_router.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"
#include "support/voice_rig.hpp"
#include "../injector/injector_test_support.hpp"

namespace qv::connection {
namespace {

using desktop::InputDetection;
using injector::LandingVerdict;
using platform::sim::SimDesktop;
using D = DeliveryVerdict;

TEST(DeliveryRules, FallbackAndSalvageFollowWhatTheChecksFound) {
  struct Case {
    bool ax_ok;
    D verdict;
    InputDetection focus;
    bool pasted;
    bool salvage, fallback;
  };
  const Case cases[] = {
      {true, D::Landed, InputDetection::Detected, false, false, false},       // confirmed
      {true, D::Unknown, InputDetection::Detected, false, false, false},      // undecided in an input
      {true, D::Unknown, InputDetection::NotDetected, false, false, true},    // undecided elsewhere
      {true, D::NotLanded, InputDetection::Detected, true, true, false},      // pasted, not verified
      {true, D::NotLanded, InputDetection::Detected, false, true, true},      // the paste failed
      {false, D::Unknown, InputDetection::Detected, true, true, false},       // AX failed, pasted
      {false, D::Unknown, InputDetection::NotDetected, false, false, true},   // AX failed, no input
      {false, D::Unknown, InputDetection::Unknown, false, false, true},       // no accessibility
      {true, D::NotLanded, InputDetection::Unknown, false, false, true},
  };
  for (const auto& c : cases) {
    const DeliveryFacts f{c.ax_ok, c.verdict, c.focus, c.pasted};
    EXPECT_EQ(should_salvage(f), c.salvage) << c.ax_ok << verdict_text(c.verdict) << input_detection_name(c.focus);
    EXPECT_EQ(needs_copy_fallback(f), c.fallback) << c.ax_ok << verdict_text(c.verdict) << c.pasted;
  }
}

TEST(DeliveryRules, ChecksAndCaretMovesDecideTheVerdict) {
  const auto landed = after_check(D::Unknown, LandingVerdict::Landed, std::nullopt, std::nullopt, 5);
  EXPECT_EQ(landed.verdict, D::Landed);
  EXPECT_TRUE(landed.stop);
  // A not-landed answer survives a later unverifiable one whose caret stood still.
  const auto no = after_check(D::Unknown, LandingVerdict::NotLanded, 3, 3, 5);
  EXPECT_EQ(after_check(no.verdict, LandingVerdict::Unverifiable, 3, 3, 5).verdict, D::NotLanded);
  // The caret moving by the text's length counts; by less it does not.
  EXPECT_EQ(after_check(D::Unknown, LandingVerdict::Unverifiable, 3, 8, 5).verdict, D::Landed);
  EXPECT_EQ(after_check(D::Unknown, LandingVerdict::Unverifiable, 3, 7, 5).verdict, D::Unknown);
  EXPECT_EQ(after_check(D::Unknown, LandingVerdict::Unverifiable, std::nullopt, 8, 5).verdict, D::Unknown);
}

TEST(DeliveryRules, PushedTextKeepsNewlinesAndTabsOnly) {
  EXPECT_EQ(clean_pushed_text("a\r\nb\rc\td\x1b[2Je\x07\x7f" "f\xc2\x85g 语音"), "a\nb\nc\td[2Jefg 语音");
}

class ServicePushesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field = sim.add_app(100, "Editor", "hello ");
    field->selection = {6, 0};
    sim.front_pid = 100;
    conn = std::make_shared<protocol::Connection>();
    conn->connected = true;
    conn->text_out = std::make_shared<protocol::AsyncQueue<std::string>>(64, io.get_executor());
    origin.replace_connection(conn);
    origin.set_connection_state(state::ConnectionState::Connected);
    origin.set_session_id("sess-1");
    pushes->attach(router);
  }

  protocol::TranscriptionResult push(std::string kind, std::string text = {}, std::optional<std::string> round = {}) {
    protocol::TranscriptionResult r;
    r.asr_event_type = std::move(kind);
    r.text = std::move(text);
    r.round_id = std::move(round);
    return r;
  }
  void route(protocol::TranscriptionResult r) { ASSERT_FALSE(router.route(origin, std::move(r))); }
  void run_jobs() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.erase(jobs.begin());
      job();
    }
  }
  std::vector<nlohmann::json> replies() {
    std::vector<nlohmann::json> out;
    while (auto f = conn->text_out->try_pop()) out.push_back(nlohmann::json::parse(*f));
    return out;
  }

  test::LogCapture logs;
  SimDesktop sim;
  platform::sim::SimElementPtr field;
  runtime::VirtualClock clock;
  state::AppState app{clock};
  test::RigEvents events;
  injector::testing::FixedMethod method{config::InjectionMethod::Accessibility};
  injector::DesktopServices services{sim.ports(), method};
  std::mutex injection_lock;
  std::vector<std::function<void()>> jobs;
  struct Pending {
    std::optional<std::string> raw;
    std::string typed;
    std::int32_t pid;
  };
  std::vector<Pending> pending;
  bool throw_from_pending = false;
  std::shared_ptr<ServicePushes> pushes = std::make_shared<ServicePushes>(PushDeps{
      app, events, services.focus, services.injector, sim.clock, injection_lock,
      [this](std::function<void()> job) { jobs.push_back(std::move(job)); },
      [this](std::optional<std::string> raw, std::string typed, std::int32_t pid, std::optional<std::string>) {
        if (throw_from_pending) throw std::runtime_error("watcher gone");
        pending.push_back({std::move(raw), std::move(typed), pid});
      }});
  protocol::MessageRouter router;
  boost::asio::io_context io;
  protocol::WebSocketClient origin;
  std::shared_ptr<protocol::Connection> conn;
};

TEST_F(ServicePushesTest, DeliveryConfirmedAtOnceIsTypedRegisteredAndReportedDelivered) {
  auto r = push("TEXT_DELIVERY", "world", "r-1");
  r.original_text = "wrld";
  route(r);
  EXPECT_EQ(field->text, "hello ");  // typed on the blocking pool, not here
  run_jobs();
  EXPECT_EQ(field->text, "hello world");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].raw, "wrld");
  EXPECT_EQ(pending[0].pid, 100);
  EXPECT_EQ(events.names(), (std::vector<std::string>{"remote_text_delivered"}));
  EXPECT_EQ(events.list()[0].second, (nlohmann::ordered_json{{"text", "world"}, {"success", true}}));
  auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "TEXT_DELIVERY_RESULT");
  EXPECT_EQ(sent[0]["session_id"], "sess-1");
  EXPECT_EQ(sent[0]["payload"], (nlohmann::json{{"round_id", "r-1"}, {"delivery_success", true}}));
  EXPECT_TRUE(logs.contains("macos_inject ax_ok=true salvage=false/false focus=Detected verdict=Some(true) fallback=false"));
  EXPECT_FALSE(logs.contains("world"));  // pushed text is logged by length only
}

TEST_F(ServicePushesTest, DeliveryWithNoInputFocusedFallsBackAndReportsFailure) {
  field->role_info = {platform::RoleKind::Other, "AXGroup"};
  field->has_text_range = false;
  field->text = std::nullopt;
  field->set_selected_error = -25205;
  route(push("TEXT_DELIVERY", "note"));
  run_jobs();
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(events.names(), (std::vector<std::string>{"text_copy_fallback", "remote_text_delivered"}));
  EXPECT_EQ(events.list()[1].second["success"], false);
  auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["payload"], (nlohmann::json{{"round_id", ""}, {"delivery_success", false}}));
  EXPECT_TRUE(sim.keys_log.empty());  // no paste into a non-input
}

TEST_F(ServicePushesTest, TwoPushesAreTypedOneAfterTheOtherInArrivalOrder) {
  route(push("TEXT_DELIVERY", "one ", "r-1"));
  route(push("TEXT_DELIVERY", "two", "r-2"));
  ASSERT_EQ(jobs.size(), 1u);  // one drain job carries both, in order
  run_jobs();
  EXPECT_EQ(field->text, "hello one two");
  auto sent = replies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["payload"]["round_id"], "r-1");
  EXPECT_EQ(sent[1]["payload"]["round_id"], "r-2");
}

TEST_F(ServicePushesTest, BadDeliveriesAreLoggedOnceAndNothingIsTypedTwice) {
  route(push("TEXT_DELIVERY", ""));                                   // empty
  route(push("TEXT_DELIVERY", std::string(1 << 20, 'x'), "r-big"));  // 1 MiB
  route(push("TEXT_DELIVERY", "\x1b\x07", "r-ctl"));                 // only controls
  route(push("TEXT_DELIVERY", "again", "r-1"));
  route(push("TEXT_DELIVERY", "again", "r-1"));                      // the same round twice
  run_jobs();
  EXPECT_EQ(field->text, "hello again");
  EXPECT_EQ(logs.count("TEXT_DELIVERY dropped: 1048576 bytes is longer than 10000 characters (round_id=r-big)"), 1);
  EXPECT_EQ(logs.count("TEXT_DELIVERY dropped: nothing left to type after control characters (round_id=r-ctl)"), 1);
  EXPECT_EQ(logs.count("TEXT_DELIVERY dropped: round r-1 was delivered already"), 1);
  // Every refused push is answered, so the service does not wait for it.
  auto sent = replies();
  ASSERT_EQ(sent.size(), 4u);
  std::vector<std::pair<std::string, bool>> answers;
  for (const auto& f : sent) answers.emplace_back(f["payload"]["round_id"], f["payload"]["delivery_success"]);
  EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{
                         {"r-big", false}, {"r-ctl", false}, {"r-1", false}, {"r-1", true}}));
  EXPECT_TRUE(origin.connected());
}

// Round ids and device names come from the service: a line break in one
// cannot forge a log line.
TEST_F(ServicePushesTest, NamesAndRoundIdsFromTheServiceAreEscapedInTheLog) {
  route(push("DEVICE_REMEMBER_PROMPT", "Phone\nERROR forged"));
  route(push("REQUEST_CURSOR_CONTEXT", "", "r\n1"));
  run_jobs();
  route(push("TEXT_DELIVERY", "hi", "r\n2"));
  run_jobs();
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_TRUE(logs.line_contains("round_id=r\\n2"));
  EXPECT_TRUE(logs.line_contains("device_name=Phone\\nERROR forged"));
}

// A job that throws on the pool is logged, answered as a failure, and leaves
// the next push served.
TEST_F(ServicePushesTest, APushJobThatThrowsIsAnsweredAndTheNextOneServed) {
  throw_from_pending = true;
  route(push("TEXT_DELIVERY", "one", "r-1"));
  run_jobs();
  throw_from_pending = false;
  sim.throw_on_focus = true;
  route(push("REQUEST_CURSOR_CONTEXT", "", "r-2"));
  run_jobs();
  sim.throw_on_focus = false;
  route(push("TEXT_DELIVERY", "two", "r-3"));
  run_jobs();
  EXPECT_EQ(field->text, "hello onetwo");
  auto sent = replies();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["payload"], (nlohmann::json{{"round_id", "r-1"}, {"delivery_success", false}}));
  EXPECT_EQ(sent[1]["payload"], (nlohmann::json{{"round_id", "r-2"}, {"cursor_context", ""}}));
  EXPECT_EQ(sent[2]["payload"], (nlohmann::json{{"round_id", "r-3"}, {"delivery_success", true}}));
  EXPECT_EQ(logs.count("TEXT_DELIVERY failed: watcher gone"), 1);
}

TEST_F(ServicePushesTest, CursorContextIsReadOnlyWhenCapturedAndNeverFromAPasswordField) {
  auto settings = app.read_settings();
  settings.capture_input_context = false;
  app.store_settings(settings);
  const int calls = sim.ax_calls;
  route(push("REQUEST_CURSOR_CONTEXT"));
  run_jobs();
  EXPECT_EQ(sim.ax_calls, calls);  // nothing read
  settings.capture_input_context = true;
  app.store_settings(settings);
  route(push("REQUEST_CURSOR_CONTEXT", "", "r-2"));
  run_jobs();
  field->secure = true;
  route(push("REQUEST_CURSOR_CONTEXT", "", "r-3"));
  run_jobs();

  auto sent = replies();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["type"], "CURSOR_CONTEXT_RESULT");
  EXPECT_EQ(sent[0]["payload"], (nlohmann::json{{"round_id", ""}, {"cursor_context", ""}}));
  EXPECT_EQ(sent[1]["payload"], (nlohmann::json{{"round_id", "r-2"}, {"cursor_context", "hello "}}));
  EXPECT_EQ(sent[2]["payload"], (nlohmann::json{{"round_id", "r-3"}, {"cursor_context", ""}}));
}

TEST_F(ServicePushesTest, OneCursorRequestAtATimeAndRepliesNeverGoToANewerConnection) {
  route(push("REQUEST_CURSOR_CONTEXT", "", "r-1"));
  route(push("REQUEST_CURSOR_CONTEXT", "", "r-2"));  // while the first is in flight
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(logs.contains("REQUEST_CURSOR_CONTEXT dropped: another request is being answered (round_id=r-2)"));
  // The second is answered at once, with nothing read.
  auto refused = conn->text_out->try_pop();
  ASSERT_TRUE(refused);
  EXPECT_EQ(nlohmann::json::parse(*refused)["payload"], (nlohmann::json{{"round_id", "r-2"}, {"cursor_context", ""}}));

  // The connection is replaced before the job answers: the reply is dropped.
  auto newer = std::make_shared<protocol::Connection>();
  newer->text_out = std::make_shared<protocol::AsyncQueue<std::string>>(64, io.get_executor());
  origin.replace_connection(newer);
  run_jobs();
  EXPECT_EQ(conn->text_out->size(), 0u);
  EXPECT_EQ(newer->text_out->size(), 0u);
  EXPECT_TRUE(logs.contains("CURSOR_CONTEXT_RESULT not sent: round_id=r-1 (its connection has closed)"));
}

TEST_F(ServicePushesTest, DevicePromptWithoutPlatformGivesAnEmptyOne) {
  auto r = push("DEVICE_REMEMBER_PROMPT", "Phone");
  route(r);
  r.delta_text = "ios";
  route(r);
  ASSERT_EQ(events.list().size(), 2u);
  EXPECT_EQ(events.list()[0].second, (nlohmann::ordered_json{{"device_name", "Phone"}, {"platform", ""}}));
  EXPECT_EQ(events.list()[1].second, (nlohmann::ordered_json{{"device_name", "Phone"}, {"platform", "ios"}}));
}

}  // namespace
}  // namespace qv::connection
