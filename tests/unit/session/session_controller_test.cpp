#include "session/session_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/virtual_clock.hpp"
#include "session/recording_toggle.hpp"

namespace qv::session {
namespace {

using state::RecordingState;
using state::TriggerState;
using RS = RecordingState;

constexpr SessionId kLive = 7;

LiveView live(RS r) { return LiveView{kLive, r}; }
LiveView none() { return LiveView{std::nullopt, RS::Idle}; }

TEST(SessionTransitions, StartTable) {
  struct Case {
    LiveView v;
    std::optional<SessionId> expected;
    StartVerdict want;
  } cases[] = {
      {none(), std::nullopt, StartVerdict::BeginNew},
      {none(), kLive, StartVerdict::Stale},  // the trigger's Pending session was cancelled meanwhile
      {live(RS::Pending), kLive, StartVerdict::PromotePending},
      {live(RS::Pending), std::nullopt, StartVerdict::PromotePending},
      {live(RS::Pending), kLive - 1, StartVerdict::Stale},
      {live(RS::Recording), std::nullopt, StartVerdict::AlreadyRecording},
      {live(RS::Locked), kLive, StartVerdict::AlreadyRecording},
      {live(RS::Processing), std::nullopt, StartVerdict::Busy},
      {live(RS::Injecting), std::nullopt, StartVerdict::Busy},
      {live(RS::Recording), kLive + 1, StartVerdict::Stale},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_start(c.v, c.expected), c.want)
        << state::to_string(c.v.recording) << " live=" << c.v.live.has_value() << " expected=" << c.expected.value_or(0);
  }
}

TEST(SessionTransitions, StopTable) {
  struct Case {
    LiveView v;
    std::optional<SessionId> expected;
    StopVerdict want;
  } cases[] = {
      {none(), std::nullopt, StopVerdict::NoSession},
      {none(), kLive, StopVerdict::Stale},
      {live(RS::Recording), std::nullopt, StopVerdict::Proceed},
      {live(RS::Locked), kLive, StopVerdict::Proceed},
      {live(RS::Pending), std::nullopt, StopVerdict::Proceed},
      {live(RS::Processing), std::nullopt, StopVerdict::Duplicate},
      {live(RS::Injecting), kLive, StopVerdict::Duplicate},
      {live(RS::Recording), kLive - 1, StopVerdict::Stale},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_stop(c.v, c.expected), c.want)
        << state::to_string(c.v.recording) << " live=" << c.v.live.has_value() << " expected=" << c.expected.value_or(0);
  }
}

TEST(SessionTransitions, RoundCounts) {
  using O = std::optional<std::string_view>;
  struct Case {
    O live, result;
    bool want;
  } cases[] = {
      {O("r2"), O("r2"), true},
      {O("r2"), O("r1"), false},       // an earlier round
      {std::nullopt, O("r1"), false},  // nothing armed: the round was discarded or ended
      {O("r2"), std::nullopt, true},   // untagged results follow the transcript rules
      {std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(round_counts(c.live, c.result), c.want) << c.live.value_or("-") << " / " << c.result.value_or("-");
}

TEST(RecordingToggle, Table) {
  struct Case {
    bool signed_in;
    RS r;
    ToggleAction want;
  } cases[] = {
      {false, RS::Idle, ToggleAction::ShowLoginTip},      {false, RS::Pending, ToggleAction::ShowLoginTip},
      {false, RS::Processing, ToggleAction::ShowLoginTip}, {true, RS::Idle, ToggleAction::Start},
      // A recording that runs on after a sign-out can still be stopped.
      {false, RS::Recording, ToggleAction::Stop},         {false, RS::Locked, ToggleAction::Stop},
      {true, RS::Recording, ToggleAction::Stop},          {true, RS::Locked, ToggleAction::Stop},
      {true, RS::Pending, ToggleAction::Ignore},          {true, RS::Processing, ToggleAction::Ignore},
      {true, RS::Injecting, ToggleAction::AfterTyping},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_toggle(c.signed_in, c.r), c.want) << c.signed_in << " " << state::to_string(c.r);
}

class SessionControllerTest : public ::testing::Test {
 protected:
  runtime::VirtualClock clock;
  state::AppState app{clock};
  SessionController ctl{app};

  // A session with a target application and some transcript, as a stop finds it.
  void fill_session_data() {
    app.previous_pid.set(4242);
    app.transcription_text.set("hello world");
    app.asr_committed_text.set("hello");
    app.asr_preview_text.set("world");
    app.is_final.set(true);
  }
  void expect_ended() {
    EXPECT_EQ(app.get_recording_state(), RS::Idle);
    EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
    EXPECT_FALSE(app.get_trigger_press_time().has_value());
    EXPECT_FALSE(app.recording_started_at.get().has_value());
    EXPECT_FALSE(app.previous_pid.get().has_value());
    EXPECT_EQ(app.transcription_text.get(), "");
    EXPECT_EQ(app.asr_committed_text.get(), "");
    EXPECT_EQ(app.asr_preview_text.get(), "");
    EXPECT_FALSE(app.is_final.get());
    EXPECT_FALSE(ctl.live_session().has_value());
    EXPECT_FALSE(ctl.live_round().has_value());
  }
};

TEST_F(SessionControllerTest, TriggerHoldRunsPendingRecordingLockedStopAndEnds) {
  auto s = ctl.claim_pending();
  ASSERT_TRUE(s);
  EXPECT_EQ(app.current_session(), *s);
  EXPECT_EQ(app.get_recording_state(), RS::Pending);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Pending);
  EXPECT_TRUE(app.get_trigger_press_time().has_value());
  EXPECT_FALSE(ctl.claim_pending()) << "a second press while one is live";

  auto start = ctl.claim_start(*s);
  EXPECT_EQ(start.verdict, StartVerdict::PromotePending);
  EXPECT_EQ(start.session, *s);
  EXPECT_EQ(app.get_recording_state(), RS::Recording);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Recording);
  EXPECT_TRUE(app.recording_started_at.get().has_value());

  EXPECT_TRUE(ctl.enter_locked(*s));
  EXPECT_EQ(app.get_recording_state(), RS::Locked);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Locked);
  EXPECT_TRUE(ctl.clear_press(*s));
  EXPECT_FALSE(app.get_trigger_press_time().has_value());

  EXPECT_TRUE(ctl.is_recording(*s));
  auto stop = ctl.begin_stop(*s);
  EXPECT_TRUE(stop.proceed());
  EXPECT_TRUE(ctl.is_live(*s));
  EXPECT_FALSE(ctl.is_recording(*s)) << "a start still setting up must give up";
  EXPECT_EQ(app.get_recording_state(), RS::Processing);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
  EXPECT_TRUE(ctl.mark_injecting(*s));
  EXPECT_EQ(app.get_recording_state(), RS::Injecting);
  fill_session_data();
  EXPECT_TRUE(ctl.end_session(*s, EndReason::Stopped));
  expect_ended();
}

TEST_F(SessionControllerTest, EveryEndReturnsTriggerToIdleAndClearsTargetAndTranscript) {
  for (auto reason : {EndReason::Stopped, EndReason::Discarded, EndReason::Cancelled, EndReason::Aborted,
                      EndReason::StartFailed, EndReason::ServiceBusy, EndReason::Reset}) {
    SCOPED_TRACE(std::string(to_string(reason)));
    auto s = ctl.claim_pending();
    ASSERT_TRUE(s);
    ASSERT_TRUE(ctl.claim_start(*s).began());
    ASSERT_TRUE(ctl.enter_locked(*s));
    ASSERT_TRUE(ctl.arm_round(*s, "round-a"));
    fill_session_data();
    EXPECT_TRUE(ctl.end_session(*s, reason));
    expect_ended();
  }
}

TEST_F(SessionControllerTest, ShortcutSessionsGetTheirOwnIdAndLeaveTriggerAlone) {
  auto a = ctl.claim_start();
  ASSERT_EQ(a.verdict, StartVerdict::BeginNew);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
  EXPECT_FALSE(ctl.live_is_trigger());
  EXPECT_FALSE(ctl.enter_locked(a.session)) << "only a trigger hold locks";
  EXPECT_FALSE(ctl.claim_pending()) << "a trigger press during a shortcut recording is refused";

  auto again = ctl.claim_start();
  EXPECT_EQ(again.verdict, StartVerdict::AlreadyRecording);
  EXPECT_EQ(again.session, a.session);
  ASSERT_TRUE(ctl.begin_stop().proceed());
  auto busy = ctl.claim_start();
  EXPECT_EQ(busy.verdict, StartVerdict::Busy);
  EXPECT_EQ(busy.seen, RS::Processing);
  ASSERT_TRUE(ctl.end_session(a.session, EndReason::Stopped));

  auto b = ctl.claim_start();
  ASSERT_EQ(b.verdict, StartVerdict::BeginNew);
  EXPECT_GT(b.session, a.session);
}

// Regressions: actions made for a session that has ended never touch the next.

TEST_F(SessionControllerTest, StaleLockTimerDoesNotLockANewerSession) {
  auto first = ctl.claim_pending();
  ASSERT_TRUE(ctl.claim_start(*first).began());
  // The shortcut stops the hold's recording; the trigger state must not stay Recording.
  ASSERT_TRUE(ctl.begin_stop().proceed());
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
  ASSERT_TRUE(ctl.end_session(*first, EndReason::Stopped));

  auto second = ctl.claim_pending();
  ASSERT_TRUE(ctl.claim_start(*second).began());
  EXPECT_FALSE(ctl.enter_locked(*first)) << "the first hold's lock timer fires late";
  EXPECT_EQ(app.get_recording_state(), RS::Recording);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Recording);
  EXPECT_FALSE(ctl.trigger_transition(*first, TriggerState::Recording, TriggerState::Idle));
  EXPECT_TRUE(ctl.is_live(*second));
}

TEST_F(SessionControllerTest, LockTimerAfterAbortDoesNothing) {
  auto s = ctl.claim_pending();
  ASSERT_TRUE(ctl.claim_start(*s).began());
  ASSERT_TRUE(ctl.end_session(*s, EndReason::ServiceBusy));
  EXPECT_FALSE(ctl.enter_locked(*s));
  EXPECT_EQ(app.get_recording_state(), RS::Idle);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
}

TEST_F(SessionControllerTest, SecondStopFindsNothingToTypeOrActsOnNothing) {
  auto s = ctl.claim_pending();
  ASSERT_TRUE(ctl.claim_start(*s).began());
  ASSERT_TRUE(ctl.enter_locked(*s));
  // The overlay's stop button ends the Locked recording.
  auto ui = ctl.begin_stop();
  ASSERT_TRUE(ui.proceed());
  auto dup = ctl.begin_stop();
  EXPECT_EQ(dup.verdict, StopVerdict::Duplicate) << "a second stop while the first runs";
  fill_session_data();
  ASSERT_TRUE(ctl.end_session(ui.session, EndReason::Stopped));

  // The next mouse press was taken as a tap in Locked mode before the fix; now
  // the trigger is Idle and the press opens a new Pending session instead.
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
  EXPECT_EQ(ctl.begin_stop().verdict, StopVerdict::NoSession);
  EXPECT_EQ(ctl.begin_stop(s).verdict, StopVerdict::Stale);
  EXPECT_EQ(app.transcription_text.get(), "") << "nothing of the old recording is left to type";
  EXPECT_FALSE(app.previous_pid.get().has_value());
  EXPECT_EQ(app.get_recording_state(), RS::Idle);
}

TEST_F(SessionControllerTest, LateStopOrEndOfAnOldSessionLeavesTheNewOneAlone) {
  auto old = ctl.claim_start();
  ASSERT_TRUE(ctl.end_session(old.session, EndReason::Aborted));
  auto cur = ctl.claim_start();
  ASSERT_TRUE(cur.began());
  app.previous_pid.set(99);
  app.transcription_text.set("new text");

  EXPECT_EQ(ctl.begin_stop(old.session).verdict, StopVerdict::Stale);
  EXPECT_FALSE(ctl.end_session(old.session, EndReason::Discarded));
  EXPECT_FALSE(ctl.mark_injecting(old.session));
  EXPECT_FALSE(ctl.arm_round(old.session, "old-round"));
  EXPECT_EQ(app.get_recording_state(), RS::Recording);
  EXPECT_EQ(app.previous_pid.get(), 99);
  EXPECT_EQ(app.transcription_text.get(), "new text");
  EXPECT_TRUE(ctl.is_live(cur.session));
}

TEST_F(SessionControllerTest, CancelledPendingSessionCannotBeStartedByItsActivationTask) {
  auto s = ctl.claim_pending();
  ASSERT_TRUE(ctl.end_session(*s, EndReason::Cancelled));  // released within the delay
  auto late = ctl.claim_start(*s);
  EXPECT_EQ(late.verdict, StartVerdict::Stale);
  EXPECT_EQ(app.get_recording_state(), RS::Idle);
  EXPECT_EQ(app.get_trigger_state(), TriggerState::Idle);
}

TEST_F(SessionControllerTest, ResultsOfAnEarlierOrDiscardedRoundNeverCount) {
  auto a = ctl.claim_start();
  ASSERT_TRUE(ctl.arm_round(a.session, "round-1"));
  EXPECT_TRUE(ctl.is_live(a.session, "round-1"));
  EXPECT_TRUE(ctl.accepts_round(std::string("round-1")));
  ASSERT_TRUE(ctl.end_session(a.session, EndReason::Discarded));
  EXPECT_FALSE(ctl.accepts_round(std::string("round-1"))) << "discarded round";

  auto b = ctl.claim_start();
  EXPECT_FALSE(ctl.accepts_round(std::string("round-1"))) << "new session, round not yet armed";
  ASSERT_TRUE(ctl.arm_round(b.session, "round-2"));
  EXPECT_FALSE(ctl.accepts_round(std::string("round-1")));
  EXPECT_FALSE(ctl.is_live(b.session, "round-1"));
  EXPECT_TRUE(ctl.accepts_round(std::string("round-2")));
  EXPECT_TRUE(ctl.accepts_round(std::nullopt));
}

TEST_F(SessionControllerTest, BusyNoticeNamingAnOldRoundFindsNoSession) {
  auto a = ctl.claim_start();
  ASSERT_TRUE(ctl.arm_round(a.session, "round-1"));
  EXPECT_EQ(ctl.session_of_round("round-1"), a.session);
  ASSERT_TRUE(ctl.end_session(a.session, EndReason::Stopped));
  auto b = ctl.claim_start();
  ASSERT_TRUE(ctl.arm_round(b.session, "round-2"));
  EXPECT_FALSE(ctl.session_of_round("round-1").has_value());
  EXPECT_EQ(ctl.session_of_round("round-2"), b.session);
}

TEST_F(SessionControllerTest, ConcurrentStopsAndStartsHaveOneWinnerEach) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> started{0}, stopped{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] { started += ctl.claim_start().verdict == StartVerdict::BeginNew; });
    for (auto& t : threads) t.join();
    threads.clear();
    ASSERT_EQ(started.load(), 1);
    const SessionId live = *ctl.live_session();
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { stopped += ctl.begin_stop().proceed(); });
    for (auto& t : threads) t.join();
    ASSERT_EQ(stopped.load(), 1);
    ASSERT_TRUE(ctl.end_session(live, EndReason::Stopped));
  }
}

TEST_F(SessionControllerTest, EndLiveSessionWithoutIdEndsWhateverIsLive) {
  EXPECT_FALSE(ctl.end_live_session(EndReason::Reset));
  auto s = ctl.claim_pending();
  ASSERT_TRUE(ctl.claim_start(*s).began());
  fill_session_data();
  EXPECT_TRUE(ctl.end_live_session(EndReason::Reset));
  expect_ended();
}

}  // namespace
}  // namespace qv::session
