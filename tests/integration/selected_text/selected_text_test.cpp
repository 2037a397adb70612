// The selected-text actions on the simulated desktop against a loopback
// text-processing service, with every wait of the action on a virtual clock:
// the selection is copied, processed and pasted over, and the user's
// clipboard text comes back on success, failure and time-out alike.
#include "commands/selected_text.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "platform/sim/sim_desktop.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/fake_text_process_peer.hpp"
#include "support/log_capture.hpp"
#include "support/text_fixture.hpp"
#include "support/thread_probe.hpp"
#include "support/voice_rig.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::kLegacy;
using test::kV1;
using test::Scripted;

constexpr std::int32_t kEditor = 100;
const std::string kUserText = "the user's clipboard";

Scripted answer(const std::string& result) {
  return {200, "application/json", json{{"success", true}, {"result", result}}.dump()};
}

class SelectedTextTest : public ::testing::Test {
 protected:
  SelectedTextTest() {
    field = desktop.add_app(kEditor, "Editor", "hello world");
    desktop.front_pid = kEditor;
    desktop.clipboard_text = kUserText;
    config::Settings s;
    s.capture_input_context = true;
    s.translate_target_language = "de";
    app.store_settings(s);
    app.set_auth_token("access-token");
    std::promise<std::thread::id> io;
    boost::asio::post(runtime.executor(), [&io] { io.set_value(std::this_thread::get_id()); });
    probe.forbid(io.get_future().get());
  }

  ~SelectedTextTest() override {
    // A copy the test held back ends before the desktop goes, also when the
    // test body stopped early.
    let_held_calls_go();
    EXPECT_TRUE(test::eventually([this] { return in_flight.load() == 0; }, 5s));
  }

  void select(std::int64_t from, std::int64_t length) { field->selection = {from, length}; }

  // Blocks a desktop call (on its pool thread) until the test lets it go.
  void hold_here() {
    ++held;
    holding.wait(true);
    --held;
  }
  void let_held_calls_go() {
    holding = false;
    holding.notify_all();
  }

  std::future<SelectedTextAnswer> start(std::string action) {
    auto promise = std::make_shared<std::promise<SelectedTextAnswer>>();
    auto answer = promise->get_future();
    boost::asio::co_spawn(
        runtime.executor(),
        [this, action = std::move(action), promise]() -> boost::asio::awaitable<void> {
          auto a = co_await actions.process_selected_text(action);
          promise->set_value(std::move(a));
        },
        boost::asio::detached);
    return answer;
  }

  // Moves virtual time on while the action waits on a timer and no desktop
  // call or request is under way, until the answer is there (bounded).
  template <class Done>
  ::testing::AssertionResult drive_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return ::testing::AssertionFailure() << "not reached in time";
      const int idle_at = count_held_as_idle ? held.load() : 0;
      // Read twice around the timers: a call started in between (with its
      // time limit already pending) must not see its limit moved on.
      if (in_flight.load() == idle_at && clock.pending_timers() > 0 && in_flight.load() == idle_at) {
        clock.advance_ms(10);
      }
      std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult drive(std::future<SelectedTextAnswer>& answer) {
    return drive_until([&] { return answer.wait_for(1ms) == std::future_status::ready; });
  }

  SelectedTextAnswer run(std::string action) {
    auto answer = start(std::move(action));
    EXPECT_TRUE(drive(answer));
    return answer.get();
  }

  std::vector<std::string> event_names() { return events.names(); }
  json event(const std::string& name) {
    for (auto& [n, payload] : events.list()) {
      if (n == name) return json::parse(payload.dump());
    }
    return nullptr;
  }

  SelectedTextDeps deps() {
    return SelectedTextDeps{
        .app = app,
        .events = events,
        .clock = clock,
        .run_blocking =
            [this](std::function<void()> f) {
              ++in_flight;
              runtime.run_blocking([this, f = std::move(f)] {
                f();
                --in_flight;
              });
            },
        .clipboard = clipboard,
        .focus = focus,
        .keys = probe,
        .api_base_url = [this] { return peer.base() + "/"; },
        .call_text_process_api =
            [](const rest::TextProcessRequest& r) { return rest::call_text_process_api(r, rest::TextProcessOptions{2000ms}); },
        .start_recording = [this]() -> boost::asio::awaitable<std::expected<void, std::string>> {
          ++starts;
          co_return start_result;
        },
        .stop_recording = [this]() -> boost::asio::awaitable<std::string> {
          ++stops;
          co_return std::string("voice text, translated");
        },
    };
  }

  test::FakeTextProcessPeer peer;
  // Outlives the pool, whose threads may still wait on it.
  std::atomic<bool> holding{true};
  runtime::IoRuntime runtime;
  runtime::VirtualClock clock;
  state::AppState app{clock};
  test::RigEvents events;
  platform::sim::SimDesktop desktop;
  test::ThreadProbeDesktop probe{desktop, desktop, desktop, desktop};
  platform::DesktopPorts ports{probe, probe, probe, probe, desktop.clock};
  injector::ClipboardPaster clipboard{ports};
  desktop::FocusQueries focus{ports};
  platform::sim::SimElementPtr field;
  std::atomic<int> in_flight{0};
  std::atomic<int> held{0};  // calls a test holds back on purpose
  // Set once the test has timed the held call itself; until then a held call
  // keeps time standing still like any other.
  std::atomic<bool> count_held_as_idle{false};
  std::atomic<int> starts{0}, stops{0};
  std::expected<void, std::string> start_result;
  SelectedTextActions actions{deps()};
};

TEST_F(SelectedTextTest, PolishReplacesTheSelectionAndTheUserTextComesBack800msAfterThePaste) {
  peer.script(kV1, answer("World!"));
  select(6, 5);  // "world"
  auto r = run("polish");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(*field->text, "hello World!");

  auto body = json::parse(peer.last_request().body);
  EXPECT_EQ(body["text"], "world");
  EXPECT_EQ(body["action"], "polish");
  EXPECT_EQ(body["appName"], "Editor");
  EXPECT_EQ(body["inputContext"], "hello world");
  EXPECT_TRUE(body["targetLanguage"].is_null());
  EXPECT_EQ(peer.last_request().get_header_value("Authorization"), "Bearer access-token");

  EXPECT_EQ(event_names(), (std::vector<std::string>{"text_process_started", "text_process_completed"}));
  EXPECT_EQ(event("text_process_started"), (json{{"action", "polish"}, {"text_length", 5}}));
  EXPECT_EQ(event("text_process_completed"),
            (json{{"action", "polish"}, {"original_length", 5}, {"result_length", 6}}));
  EXPECT_TRUE(probe.forbidden_calls().empty()) << probe.forbidden_calls().front();

  EXPECT_EQ(desktop.clipboard_text, "World!");
  desktop.clock.advance(799);
  EXPECT_EQ(desktop.clipboard_text, "World!");
  desktop.clock.advance(1);
  EXPECT_EQ(desktop.clipboard_text, kUserText);
}

// The program may end the moment the answer lands (a quit right after the
// paste): the user's text must already be due back then, not only once the
// keystroke has returned.
TEST_F(SelectedTextTest, TheUsersTextIsDueBackAsSoonAsThePasteLands) {
  peer.script(kV1, answer("World!"));
  select(6, 5);
  std::optional<std::optional<std::string>> owner_while_pasting;
  desktop.on_paste = [&] { owner_while_pasting = clipboard.claim_user_text(desktop.clipboard_text); };
  auto r = run("polish");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*field->text, "hello World!");
  ASSERT_TRUE(owner_while_pasting.has_value());
  EXPECT_EQ(*owner_while_pasting, kUserText) << "the pasted answer was taken for the user's own text";
}

TEST_F(SelectedTextTest, TranslateSendsTheTargetLanguageAndCorrectIsSentAsPolish) {
  peer.script(kV1, answer("Hallo"));
  select(0, 5);
  auto r = run("translate");
  ASSERT_TRUE(r) << r.error();
  auto body = json::parse(peer.last_request().body);
  EXPECT_EQ(body["action"], "translate");
  EXPECT_EQ(body["targetLanguage"], "de");
  EXPECT_TRUE(body["appName"].is_null());
  EXPECT_TRUE(body["inputContext"].is_null());
  EXPECT_EQ(*field->text, "Hallo world");

  select(0, 5);
  ASSERT_TRUE(run("correct"));
  EXPECT_EQ(json::parse(peer.last_request().body)["action"], "polish");
}

TEST_F(SelectedTextTest, AServiceFailureIsAnnouncedAndTheUserTextIsBackAtOnce) {
  peer.script(kV1, {503, "application/json", "{}"});
  select(6, 5);
  auto r = run("polish");
  ASSERT_FALSE(r);
  const std::string want = "后端文本处理接口暂不可用(status=503 Service Unavailable)。请确认本地后端已启动，服务地址=" + peer.base();
  EXPECT_EQ(r.error(), want);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"text_process_started", "text_process_failed"}));
  EXPECT_EQ(event("text_process_failed"), (json{{"action", "polish"}, {"error", want}}));
  EXPECT_EQ(*field->text, "hello world");
  EXPECT_EQ(desktop.clipboard_text, kUserText);
}

// Window classes are Latin-1 by convention: the name reaches the service
// with U+FFFD, and the program keeps going.
TEST_F(SelectedTextTest, PolishInAnApplicationWhoseNameIsNotUtf8SendsTheReplacementCharacter) {
  desktop.add_app(kEditor + 1, "\xC9" "diteur", "hello world")->selection = {6, 5};
  desktop.front_pid = kEditor + 1;
  peer.script(kV1, answer("World!"));
  auto r = run("polish");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::parse(peer.last_request().body)["appName"], "\xEF\xBF\xBD" "diteur");

  desktop.front_pid = kEditor;
  select(0, 5);
  peer.script(kV1, answer("Hello"));
  ASSERT_TRUE(run("polish"));
  EXPECT_EQ(*field->text, "Hello world");
}

// A request that throws on its pool thread answers an error like any failed
// request: announced, the user's text back, the next action served.
TEST_F(SelectedTextTest, ARequestThatThrowsIsAnsweredAsAFailure) {
  test::LogCapture logs;
  auto d = deps();
  d.call_text_process_api = [](const rest::TextProcessRequest&) -> std::expected<std::string, std::string> {
    throw std::runtime_error("unexpected");
  };
  SelectedTextActions throwing{std::move(d)};
  select(6, 5);
  auto promise = std::make_shared<std::promise<SelectedTextAnswer>>();
  auto answer = promise->get_future();
  boost::asio::co_spawn(
      runtime.executor(),
      [&throwing, promise]() -> boost::asio::awaitable<void> {
        auto a = co_await throwing.process_selected_text("polish");
        promise->set_value(std::move(a));
      },
      boost::asio::detached);
  ASSERT_TRUE(drive(answer));
  auto r = answer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"text_process_started", "text_process_failed"}));
  EXPECT_EQ(logs.count("Blocking call failed: unexpected"), 1);
  EXPECT_EQ(desktop.clipboard_text, kUserText);
  EXPECT_EQ(*field->text, "hello world");
}

TEST_F(SelectedTextTest, ACopyThatHangsFailsAfterItsLimitAndTheUserTextIsBack) {
  desktop.on_copy = [this] { hold_here(); };
  select(6, 5);
  auto answer = start("polish");
  ASSERT_TRUE(drive_until([&] { return held.load() == 1; }));
  // Short of the limit the action still waits for the keystroke.
  ASSERT_TRUE(clock.wait_for_pending(1, 5s));
  clock.advance_ms(1499);
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  clock.advance_ms(1);
  count_held_as_idle = true;
  ASSERT_TRUE(drive(answer));
  let_held_calls_go();
  auto r = answer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to simulate copy: Injection error: Failed to inject text: simulate_copy(xtest) timeout after 1500ms");
  EXPECT_EQ(desktop.clipboard_text, kUserText);
  EXPECT_TRUE(event_names().empty());
  EXPECT_EQ(peer.hits(kV1), 0);
}

TEST_F(SelectedTextTest, ACopyThatCannotBeSentFailsWithItsReasonAndTheUserTextIsBack) {
  desktop.copy_error = "no X display";
  select(6, 5);
  auto r = run("translate");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to simulate copy: Injection error: Failed to inject text: no X display");
  EXPECT_EQ(desktop.clipboard_text, kUserText);
}

TEST_F(SelectedTextTest, PolishWithoutSelectionNeverTakesTheProbeAndShowsTheTipWithTheUserTextBack) {
  test::LogCapture logs;
  auto r = run("polish");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(desktop.copies, 2);  // both rounds
  EXPECT_EQ(peer.hits(kV1), 0);
  EXPECT_EQ(desktop.clipboard_text, kUserText);
  EXPECT_EQ(event_names(), std::vector<std::string>{"show_overlay_tip"});
  EXPECT_EQ(event("show_overlay_tip"),
            (json{{"message", "Polish requires selected text. Please select the text you want to polish first."},
                  {"kind", "warning"},
                  {"duration_ms", 3600}}));
  EXPECT_TRUE(logs.contains("No selected text captured: action=polish, frontmost_pid_before_copy=Some(100), "
                            "frontmost_pid_now=Some(100), previous_clipboard_len=Some(20), last_clipboard_len=Some(4"))
      << "the probe's length is logged as the last read";
  EXPECT_EQ(starts.load(), 0);
}

TEST_F(SelectedTextTest, ChineseInterfaceGetsTheChinesePolishTip) {
  auto s = app.read_settings();
  s.ui_language = "zh-CN";
  app.store_settings(s);
  ASSERT_TRUE(run("polish"));
  EXPECT_EQ(event("show_overlay_tip")["message"], "文本润色需要先选中一段文本。请先选中要润色的内容后再按润色快捷键。");
}

TEST_F(SelectedTextTest, TranslateWithoutSelectionStartsAVoiceTranslation) {
  auto r = run("translate");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(app.pending_post_action.get(), state::PostAction::TranslateToTargetLanguage);
  EXPECT_EQ(desktop.clipboard_text, kUserText);
  EXPECT_TRUE(event_names().empty());
}

TEST_F(SelectedTextTest, AVoiceTranslationThatCannotStartClearsItsPendingTranslation) {
  start_result = std::unexpected(std::string("no microphone"));
  auto r = run("translate");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start voice translation: no microphone");
  EXPECT_EQ(app.pending_post_action.get(), std::nullopt);
}

TEST_F(SelectedTextTest, TranslateWithoutAnyClipboardMarkShowsTheRetryTipInsteadOfListening) {
  desktop.refuse_write = [](std::string_view) { return true; };
  auto r = run("translate");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(starts.load(), 0);
  EXPECT_EQ(event("show_overlay_tip"),
            (json{{"message", "Could not reliably read the selected text. Please retry the translate shortcut."},
                  {"kind", "warning"},
                  {"duration_ms", 3200}}));
}

TEST_F(SelectedTextTest, ASelectionThatShowsOnlyAtTheLastReadOfTheSecondRoundIsTaken) {
  peer.script(kV1, answer("WORLD"));
  desktop.copy_lands_on_read = 12;
  select(6, 5);
  test::LogCapture logs;
  auto r = run("polish");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*field->text, "hello WORLD");
  EXPECT_TRUE(logs.contains("Selection copy succeeded on round=2, attempt=6"));
}

TEST_F(SelectedTextTest, AnUnknownActionIsRefusedWithoutTouchingTheClipboard) {
  auto r = run("summarize");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid action 'summarize'. Allowed: [\"translate\", \"correct\", \"polish\"]");
  EXPECT_TRUE(desktop.clipboard_writes.empty());
  EXPECT_EQ(desktop.copies, 0);
  // The refusal frees the action for the next press.
  peer.script(kV1, answer("W"));
  select(6, 5);
  EXPECT_TRUE(run("polish"));
}

TEST_F(SelectedTextTest, ASecondPressWhileTheServiceWorksIsIgnored) {
  peer.script(kV1, answer("WORLD"));
  peer.hold();
  select(6, 5);
  auto first = start("translate");
  ASSERT_TRUE(drive_until([&] { return peer.hits(kV1) == 1; }));
  test::LogCapture logs;
  auto second = run("translate");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->is_null());
  EXPECT_TRUE(logs.contains("Text process already in progress, ignoring duplicate action=translate"));
  peer.release();
  ASSERT_TRUE(drive(first));
  EXPECT_TRUE(first.get());
  EXPECT_EQ(peer.hits(kV1), 1);
  EXPECT_EQ(*field->text, "hello WORLD");
}

// The overlay's progress card gives up 25 s after text_process_started: an
// answer after that would replace a selection the user may have left long
// ago. The action ends then, says so, and the late answer is only logged.
TEST_F(SelectedTextTest, AnAnswerLaterThanTheProgressCardIsNeverPasted) {
  peer.script(kV1, answer("WORLD"));
  peer.hold();
  select(6, 5);
  std::atomic<int> pastes{0};
  desktop.on_paste = [&] { ++pastes; };
  test::LogCapture logs;
  auto pending = start("polish");
  ASSERT_TRUE(drive_until([&] { return peer.hits(kV1) == 1; }));
  ASSERT_TRUE(clock.wait_for_pending(1, 5s));
  clock.advance_ms(24'999);
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout) << "still within the card's time";
  clock.advance_ms(1);
  held = 1;  // the request the service holds back
  count_held_as_idle = true;
  ASSERT_TRUE(drive(pending));
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The text service did not answer within 25 s; its result will not be pasted.");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"text_process_started", "text_process_failed"}));
  EXPECT_EQ(desktop.clipboard_text, kUserText);

  peer.release();
  ASSERT_TRUE(test::eventually([&] { return logs.contains("answer arrived after the action was abandoned"); }));
  held = 0;
  EXPECT_TRUE(test::eventually([this] { return in_flight.load() == 0; }));
  EXPECT_EQ(*field->text, "hello world");
  EXPECT_EQ(desktop.clipboard_text, kUserText);
  EXPECT_EQ(pastes.load(), 0);
  desktop.on_paste = nullptr;

  // The next press is served.
  select(0, 5);
  peer.script(kV1, answer("HELLO"));
  ASSERT_TRUE(run("polish"));
  EXPECT_EQ(*field->text, "HELLO world");
}

TEST_F(SelectedTextTest, ARecordingInTheWayRefusesPolishAndTranslateEndsAVoiceTranslation) {
  app.set_recording_state(state::RecordingState::Recording);
  auto busy = run("polish");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "当前正在语音转写中，请先结束当前录音后再使用该快捷键");
  auto busy_translate = run("translate");
  ASSERT_FALSE(busy_translate);
  EXPECT_EQ(busy_translate.error(), "当前正在语音转写中，请先结束当前录音后再使用该快捷键");

  app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  auto stopped = run("translate");
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "voice text, translated");
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(desktop.copies, 0);
}

TEST_F(SelectedTextTest, ASecondActionSoonAfterTheFirstStillRestoresTheUsersOwnText) {
  peer.script(kV1, answer("WORLD"));
  select(6, 5);
  ASSERT_TRUE(run("polish"));
  // Within the first action's 800 ms the clipboard holds its answer.
  peer.script(kV1, answer("HELLO"));
  select(0, 5);
  ASSERT_TRUE(run("polish"));
  EXPECT_EQ(*field->text, "HELLO WORLD");
  desktop.clock.advance(800);
  EXPECT_EQ(desktop.clipboard_text, kUserText);
}

}  // namespace
}  // namespace qv::commands
