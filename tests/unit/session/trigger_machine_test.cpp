// The hold-trigger machine in virtual time: gesture scripts against the real
// session controller and scripted start/stop/discard, checking the events,
// the operations run for which session, and the states left behind. The
// regressions are sessions ended elsewhere (shortcut, UI, busy service)
// whose hold or lock timer must never stop or type again.
#include "session/trigger_machine.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "recording_sink.hpp"
#include "runtime/timed_wait.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::session {
namespace {

using state::RecordingState;
using state::TriggerState;
using StartAnswer = std::expected<void, std::string>;

// start/stop/discard as the session code behaves for them: each acts only
// on the session it was given and records what it did.
struct FakeOps {
  FakeOps(SessionController& c, runtime::Clock& clock) : controller(c), clock(clock) {}

  boost::asio::awaitable<StartAnswer> start(SessionId s) {
    calls.push_back(fmt::format("start {}", s));
    if (start_skips) co_return StartAnswer{};  // another start held the guard
    const StartClaim claim = controller.claim_start(s);
    if (claim.verdict == StartVerdict::Stale) co_return StartAnswer{};
    co_await runtime::async_sleep_for(clock, std::chrono::milliseconds(start_ms));
    if (start_error) {
      controller.end_session(s, EndReason::StartFailed);
      co_return std::unexpected(*start_error);
    }
    co_return StartAnswer{};
  }

  // `s` none: the shortcut's or the UI's stop of whatever is live.
  boost::asio::awaitable<void> stop(std::optional<SessionId> s) {
    const std::string who = s ? fmt::format("{}", *s) : "any";
    calls.push_back("stop " + who);
    const StopClaim claim = controller.begin_stop(s);
    if (!claim.proceed()) co_return;
    co_await runtime::async_sleep_for(clock, std::chrono::milliseconds(stop_ms));
    if (controller.end_session(claim.session, EndReason::Stopped)) {
      calls.push_back(fmt::format("typed {}", claim.session));
    }
  }

  boost::asio::awaitable<void> discard(SessionId s) {
    calls.push_back(fmt::format("discard {}", s));
    controller.end_session(s, EndReason::Discarded);
    co_return;
  }

  SessionController& controller;
  runtime::Clock& clock;
  std::vector<std::string> calls;
  std::optional<std::string> start_error;
  bool start_skips = false;
  int start_ms = 0;
  int stop_ms = 100;
  int windows_shown = 0;
};

class TriggerRig {
 public:
  TriggerRig() {
    app.signed_in.set(true);
    machine = std::make_unique<TriggerMachine>(TriggerMachineDeps{
        .app = app,
        .controller = controller,
        .events = events,
        .clock = clock,
        .executor = io.get_executor(),
        .ops = TriggerOps{.start = [this](SessionId s) { return ops.start(s); },
                          .stop = [this](SessionId s) { return ops.stop(s); },
                          .discard = [this](SessionId s) { return ops.discard(s); },
                          .show_main_window = [this] { ops.windows_shown++; }}});
  }

  void settings(const std::function<void(config::Settings&)>& edit) {
    auto s = app.read_settings();
    edit(s);
    app.store_settings(s);
  }
  void settle() { io.poll(); }
  void wait(int ms) {
    for (int i = 0; i < ms; ++i) {
      clock.advance_ms(1);
      settle();
    }
  }
  // Runs a script: press[:source], release[:source], cancel[:source],
  // off[:source] (the trigger switched off), wait:N (ms), stop (the
  // shortcut or UI button), uistart (the UI's record button), busy (the
  // service ends the live session), voice (speech heard), signout.
  void run(std::string_view script) {
    std::istringstream in{std::string(script)};
    for (std::string step; in >> step;) {
      const auto colon = step.find(':');
      const std::string verb = step.substr(0, colon);
      const std::string arg = colon == std::string::npos ? "mouse" : step.substr(colon + 1);
      if (verb == "press") machine->press(arg);
      else if (verb == "release") machine->release(arg);
      else if (verb == "cancel") machine->cancel(arg);
      else if (verb == "off") machine->trigger_disabled(arg);
      else if (verb == "wait") wait(std::stoi(arg));
      else if (verb == "stop") spawn(ops.stop(std::nullopt));
      else if (verb == "uistart") calls_start_from_ui();
      else if (verb == "busy") controller.end_live_session(EndReason::ServiceBusy);
      else if (verb == "voice") app.mark_voice_activity();
      else if (verb == "signout") app.signed_in.set(false);
      else ADD_FAILURE() << "unknown step " << step;
      settle();
    }
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.name);
    return out;
  }
  std::optional<nlohmann::ordered_json> payload_of(std::string_view name) const {
    for (const auto& e : events.events()) {
      if (e.name == name) return e.payload;
    }
    return std::nullopt;
  }

  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  runtime::VirtualClock clock;
  state::AppState app{clock};
  SessionController controller{app};
  test::RecordingSink events;
  FakeOps ops{controller, clock};
  std::unique_ptr<TriggerMachine> machine;

 private:
  void spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(io, std::move(task), boost::asio::detached); }
  void calls_start_from_ui() {
    ops.calls.push_back("uistart");
    controller.claim_start(std::nullopt);
  }
};

using Names = std::vector<std::string>;

struct Script {
  const char* name;
  std::function<void(config::Settings&)> settings;
  const char* steps;
  Names events;
  Names calls;
  TriggerState trigger = TriggerState::Idle;
  RecordingState recording = RecordingState::Idle;
};

void no_change(config::Settings&) {}
auto delay(std::uint64_t ms) {
  return [ms](config::Settings& s) { s.trigger_activation_delay = ms; };
}

const Names kStarted{"recording_pending", "recording_trigger_source"};
Names plus(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void check(const Script& c) {
  SCOPED_TRACE(c.name);
  TriggerRig rig;
  rig.settings(c.settings);
  rig.run(c.steps);
  EXPECT_EQ(rig.event_names(), c.events);
  EXPECT_EQ(rig.ops.calls, c.calls);
  EXPECT_EQ(rig.app.get_trigger_state(), c.trigger);
  EXPECT_EQ(rig.app.get_recording_state(), c.recording);
}

TEST(TriggerMachine, HoldGestures) {
  const Names typed1{"start 1", "stop 1", "typed 1"};
  const Script scripts[] = {
      {"released within the delay is a misfire", no_change, "press wait:299 release wait:1000",
       {"recording_pending", "recording_cancelled"}, {}},
      {"a long hold records until release", no_change, "press wait:1000 release wait:200", kStarted, typed1},
      {"one ms short of delay+min is too short, yet still stopped and typed", no_change,
       "press wait:799 release wait:200", plus(kStarted, {"recording_discarded"}), typed1},
      {"exactly delay+min is long enough", no_change, "press wait:800 release wait:200", kStarted, typed1},
      {"delay 0 waits 200 ms", delay(0), "press wait:199 release", {"recording_pending", "recording_cancelled"}, {}},
      {"delay 0 starts at 200 ms; too short under 0+500", delay(0), "press wait:499 release wait:200",
       plus(kStarted, {"recording_discarded"}), typed1},
      {"delay 0 long at 500", delay(0), "press wait:500 release wait:200", kStarted, typed1},
      {"delay 350 is kept", delay(350), "press wait:349 release", {"recording_pending", "recording_cancelled"}, {}},
      {"delay 350 long at 850", delay(350), "press wait:850 release wait:200", kStarted, typed1},
      {"delay 2000 starts at 500", delay(2000), "press wait:499 release",
       {"recording_pending", "recording_cancelled"}, {}},
      {"delay 2000 still short under 2500", delay(2000), "press wait:2499 release wait:200",
       plus(kStarted, {"recording_discarded"}), typed1},
      {"delay 2000 long at 2500", delay(2000), "press wait:2500 release wait:200", kStarted, typed1},
      {"a second press and release of another source change nothing", no_change,
       "press press:touchpad_three_finger_press wait:1000 release release:touchpad_three_finger_press wait:200",
       kStarted, typed1},
      {"a release with nothing held does nothing", no_change, "release cancel", {}, {}},
  };
  for (const auto& c : scripts) check(c);
}

TEST(TriggerMachine, LockedMode) {
  const Names locked = plus(kStarted, {"recording_locked", "show_overlay_tip"});
  const Script scripts[] = {
      {"the lock comes while held; release keeps recording; a tap stops", no_change,
       "press wait:5299 wait:1 release wait:3000 press wait:200 release", locked,
       {"start 1", "stop 1", "typed 1"}},
      {"a press while the first finger is still down is ignored", no_change,
       "press wait:5400 press:touchpad_three_finger_press wait:100", locked, {"start 1"}, TriggerState::Locked,
       RecordingState::Locked},
      {"threshold 0 never locks", [](config::Settings& s) { s.trigger_lock_threshold = 0; },
       "press wait:8000 release wait:200", kStarted, {"start 1", "stop 1", "typed 1"}},
      {"silence 0 never stops by itself", [](config::Settings& s) { s.trigger_silence_timeout = 0; },
       "press wait:5400 release wait:60000", locked, {"start 1"}, TriggerState::Locked, RecordingState::Locked},
      {"silence stops a locked recording", no_change, "press wait:5400 release wait:12000", locked,
       {"start 1", "stop 1", "typed 1"}},
      {"voice keeps it going", no_change, "press wait:5400 release wait:9000 voice wait:9000", locked, {"start 1"},
       TriggerState::Locked, RecordingState::Locked},
      {"signed out while locked: a tap still stops, the next press shows the sign-in tip", no_change,
       "press wait:5400 release signout wait:100 press wait:200 release wait:100 press release",
       plus(locked, {"show_login_tip"}), {"start 1", "stop 1", "typed 1"}},
      {"signed out while locked with the finger down: the press is ignored", no_change,
       "press wait:5400 signout press:touchpad_three_finger_press wait:100", locked, {"start 1"},
       TriggerState::Locked, RecordingState::Locked},
  };
  for (const auto& c : scripts) check(c);
}

TEST(TriggerMachine, CancelGestures) {
  const Script scripts[] = {
      {"cancel while pending", no_change, "press wait:100 cancel wait:1000 release",
       {"recording_pending", "recording_cancelled"}, {}},
      {"cancel while recording discards", no_change, "press wait:1000 cancel wait:100 release",
       plus(kStarted, {"recording_discarded"}), {"start 1", "discard 1"}},
      {"cancel while locked discards", no_change, "press wait:5400 release wait:100 cancel wait:20000",
       plus(kStarted, {"recording_locked", "show_overlay_tip", "recording_discarded"}), {"start 1", "discard 1"}},
      {"cancel while the stop is processing changes nothing", no_change, "press wait:1000 release cancel wait:200",
       kStarted, {"start 1", "stop 1", "typed 1"}},
      {"trigger switched off while held ends its recording", no_change, "press wait:1000 off wait:100 release",
       plus(kStarted, {"recording_discarded"}), {"start 1", "discard 1"}},
      {"trigger switched off while pending cancels", no_change, "press wait:100 off wait:1000",
       {"recording_pending", "recording_cancelled"}, {}},
      {"another trigger switched off leaves the hold alone", no_change,
       "press wait:1000 off:touchpad_three_finger_press release wait:200", kStarted,
       {"start 1", "stop 1", "typed 1"}},
      {"switched off after the finger lifted in Locked mode: the recording goes on", no_change,
       "press wait:5400 release off wait:100",
       plus(kStarted, {"recording_locked", "show_overlay_tip"}), {"start 1"}, TriggerState::Locked,
       RecordingState::Locked},
  };
  for (const auto& c : scripts) check(c);
}

// Sessions ended by the shortcut, the UI or the service: nothing the hold
// left behind (release, tap, lock timer, watchdog) may stop or type again.
TEST(TriggerMachine, SessionsEndedElsewhereStayEnded) {
  const Names locked = plus(kStarted, {"recording_locked", "show_overlay_tip"});
  const Script scripts[] = {
      {"shortcut stop during a hold, then release", no_change, "press wait:1000 stop wait:200 release wait:20000",
       kStarted, {"start 1", "stop any", "typed 1"}},
      {"shortcut stop during a hold, then the lock time passes", no_change, "press wait:1000 stop wait:20000",
       kStarted, {"start 1", "stop any", "typed 1"}},
      {"UI stop in Locked mode, then a tap starts a new hold only", no_change,
       "press wait:5400 release stop wait:200 press wait:100 release wait:20000",
       plus(locked, {"recording_pending", "recording_cancelled"}), {"start 1", "stop any", "typed 1"}},
      {"UI stop in Locked mode with the finger down, then release", no_change,
       "press wait:5400 stop wait:200 release wait:20000", locked, {"start 1", "stop any", "typed 1"}},
      {"busy service in the first seconds: no phantom lock or silence stop", no_change,
       "press wait:1000 busy wait:20000 release", kStarted, {"start 1"}},
      {"busy service while pending: the start finds its hold gone", no_change, "press wait:100 busy wait:1000 release",
       {"recording_pending"}, {}},
      {"UI record during pending, UI stop, then the delay and release", no_change,
       "press wait:100 uistart wait:50 stop wait:1000 release wait:20000", {"recording_pending"},
       {"uistart", "stop any", "typed 1"}},
      {"stopped and held again: the first hold's lock timer leaves the second alone", no_change,
       "press wait:1000 release wait:200 press wait:4500 release wait:200",
       plus(kStarted, kStarted),
       {"start 1", "stop 1", "typed 1", "start 2", "stop 2", "typed 2"}},
  };
  for (const auto& c : scripts) check(c);
}

TEST(TriggerMachine, SilenceStopsWithinOneTickOfTheTimeout) {
  TriggerRig rig;
  rig.run("press wait:5300 release");  // locked at 5300 (300 delay + 5000)
  ASSERT_EQ(rig.app.get_recording_state(), RecordingState::Locked);
  rig.run("wait:9999");
  EXPECT_EQ(rig.ops.calls, Names{"start 1"}) << "stopped before the timeout";
  rig.run("wait:1");
  EXPECT_EQ(rig.ops.calls, (Names{"start 1", "stop 1"}));
}

TEST(TriggerMachine, FailedStartReportsItsErrorAndEndsTheHold) {
  TriggerRig rig;
  rig.ops.start_error = "Failed to start microphone: no device";
  qv::test::LogCapture logs;
  rig.run("press wait:400 release wait:6000");
  EXPECT_EQ(rig.event_names(), plus(kStarted, {"error"}));
  EXPECT_EQ(rig.payload_of("error"), (nlohmann::ordered_json{{"message", "Failed to start microphone: no device"}}));
  EXPECT_EQ(rig.ops.calls, Names{"start 1"});
  EXPECT_EQ(rig.app.get_trigger_state(), TriggerState::Idle);
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Idle);
  EXPECT_TRUE(logs.has(log::Level::Error,
                       "Failed to start recording after activation delay: Failed to start microphone: no device"));
}

TEST(TriggerMachine, StartThatNeverClaimedTheHoldLeavesNothingPending) {
  TriggerRig rig;
  rig.ops.start_skips = true;
  rig.run("press wait:6000");
  EXPECT_EQ(rig.event_names(), plus(kStarted, {"recording_cancelled"}));
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Idle);
  EXPECT_EQ(rig.app.get_trigger_state(), TriggerState::Idle);
}

TEST(TriggerMachine, ReleaseRacingTheActivationNeverLeavesARecordingRunning) {
  for (const bool release_first : {true, false}) {
    SCOPED_TRACE(release_first ? "release queued first" : "activation queued first");
    TriggerRig rig;
    rig.ops.start_ms = 50;
    rig.run("press wait:299");
    if (release_first) rig.machine->release("mouse");
    rig.clock.advance_ms(1);  // the activation timer queues its step
    if (!release_first) rig.machine->release("mouse");
    rig.run("wait:20000");
    EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Idle);
    EXPECT_EQ(rig.app.get_trigger_state(), TriggerState::Idle);
    EXPECT_FALSE(rig.controller.live_session());
  }
}

TEST(TriggerMachine, SignedOutPressShowsTheSignInTipOnly) {
  TriggerRig rig;
  rig.app.signed_in.set(false);
  rig.run("press wait:1000 release");
  EXPECT_EQ(rig.event_names(), Names{"show_login_tip"});
  EXPECT_EQ(rig.ops.windows_shown, 1);
  EXPECT_TRUE(rig.ops.calls.empty());
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Idle);
}

TEST(TriggerMachine, TriggerSourceNamesTheGesture) {
  for (const auto& [source, label] : {std::pair{"mouse", "mouse_trigger"},
                                      {"touchpad_three_finger_press", "touchpad_three_finger_press"},
                                      {"keyboard", "input_trigger"}}) {
    TriggerRig rig;
    rig.run(fmt::format("press:{} wait:400", source));
    EXPECT_EQ(rig.payload_of("recording_trigger_source"), nlohmann::ordered_json(label)) << source;
  }
}

TEST(TriggerMachine, LockTipOnlyAtTheFirstLockOfTheProcessInTheUiLanguage) {
  TriggerRig rig;
  rig.settings([](config::Settings& s) { s.ui_language = "zh-CN"; });
  rig.run("press wait:5400 release press wait:200 release wait:300 press wait:5400 release press wait:200 release");
  int tips = 0, locks = 0;
  for (const auto& e : rig.events.events()) {
    tips += e.name == "show_overlay_tip";
    locks += e.name == "recording_locked";
  }
  EXPECT_EQ(locks, 2);
  EXPECT_EQ(tips, 1);
  EXPECT_EQ(rig.payload_of("show_overlay_tip"),
            (nlohmann::ordered_json{{"message", lock_tip_text("zh")}, {"kind", "info"}, {"duration_ms", 4000}}));
}

TEST(TriggerRules, Labels) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"mouse", "mouse_trigger", "mouse_scroll_down_cancel"},
      {"touchpad_two_finger_press", "touchpad_two_finger_press", "input_trigger_swipe_down"},
      {"touchpad_three_finger_press", "touchpad_three_finger_press", "touchpad_three_finger_swipe_down"},
      {"touchpad_four_finger_press", "touchpad_four_finger_press", "touchpad_four_finger_swipe_down"},
      {"pen", "input_trigger", "input_trigger_swipe_down"},
  };
  for (const auto& [source, press, cancel] : cases) {
    EXPECT_EQ(trigger_label(source), press);
    EXPECT_EQ(cancel_label(source), cancel);
  }
}

TEST(TriggerRules, LockTipLanguage) {
  const std::string chinese = "已进入锁定模式 — 松开手指录音继续，轻触触控板即可停止";
  const std::string english = "Lock mode activated — release fingers to continue, tap to stop";
  EXPECT_EQ(lock_tip_text("zh"), chinese);
  EXPECT_EQ(lock_tip_text("zh-CN"), chinese);
  EXPECT_EQ(lock_tip_text("en"), english);
  EXPECT_EQ(lock_tip_text(""), english);
}

}  // namespace
}  // namespace qv::session
