#include "session/recording_stop.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "config/settings_ops.hpp"
#include "core/log/log.hpp"
#include "runtime/timed_wait.hpp"
#include "session/round_link.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
using namespace std::chrono_literals;
constexpr auto kCaretWait = 200ms;
// How long the typing may wait for a before-text read that is still running.
constexpr auto kBeforeWait = 50ms;
using state::RecordingState;

std::string trim_copy(std::string_view s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

void empty_audio_slots(RecordingDeps& d) {
  d.app.audio_capture.set(nullptr);
  d.app.audio_processor.set(nullptr);
  d.app.whisper_processor.set(nullptr);
}

std::string idle_stop(RecordingDeps& d) {
  QV_INFO(kTarget, "Already idle, re-emitting recording_stopped event");
  d.app.set_pending_post_action(std::nullopt);
  d.events.emit("recording_stopped", "");
  return {};
}

// A session ended elsewhere (busy notice, reset, abort) has no text to wait for.
bool ended_elsewhere(RecordingDeps& d, SessionId session) {
  if (d.controller.is_live(session)) return false;
  QV_INFO(kTarget, "Recording {} ended elsewhere; its stop stops waiting for text", session);
  return true;
}

// A busy service will send no more text for this round: the stop takes
// what it has.
bool service_gave_up(RecordingDeps& d, SessionId session) {
  if (!d.controller.round_given_up(session)) return false;
  QV_WARN(kTarget, "Service busy: no further text will come, using current state text");
  return true;
}

// Once the round's connection is gone nothing more can arrive for it: the
// text held is all there is. The loss counts when seen on two turns running,
// so that a result it delivered just before, still on its way to the
// handler, is applied first.
struct LossWatch {
  const RoundLink* link;
  bool seen = false;
  bool confirmed() {
    const bool gone = link && link->gone();
    const bool twice = gone && seen;
    seen = gone;
    return twice;
  }
};

// Polls snapshots until the final text (and, with correction, its refined
// form) is in, the limit passes, the service gives up, the round's connection
// is gone, or the session ends elsewhere.
boost::asio::awaitable<void> wait_final(RecordingDeps& d, SessionId session, bool correction, const RoundLink* link) {
  const auto start = d.clock.now_steady();
  const auto limit = correction ? 15000ms : 10000ms;
  std::optional<runtime::SteadyTime> asr_final_at;
  LossWatch loss{link};
  auto ms = [&](runtime::SteadyTime from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - from).count();
  };
  while (d.clock.now_steady() - start < limit) {
    if (ended_elsewhere(d, session) || service_gave_up(d, session)) co_return;
    // Read before the snapshot: whatever the connection delivered is in it.
    const bool lost = loss.confirmed();
    const auto snap = d.app.snapshot();
    if (snap.is_final) {
      if (trim_copy(snap.transcription_text).empty()) {
        QV_INFO(kTarget, "Final transcription is empty, finishing stop without extra wait ({}ms)", ms(start));
        co_return;
      }
      if (!correction) {
        QV_INFO(kTarget, "Final transcription (ASR only) received in {}ms", ms(start));
        co_return;
      }
      if (d.app.get_llm_refined_flag()) {
        QV_INFO(kTarget, "Final transcription (LLM refined, corrected={}) received in {}ms",
                d.app.was_corrected.get(), ms(start));
        co_return;
      }
      if (!asr_final_at) {
        asr_final_at = d.clock.now_steady();
        QV_INFO(kTarget, "ASR final received, waiting for LLM correction...");
      } else if (d.clock.now_steady() - *asr_final_at > 5000ms) {
        QV_WARN(kTarget, "LLM correction didn't arrive within {}ms of ASR final, using ASR text", 5000);
        co_return;
      }
    }
    if (lost) {
      QV_WARN(kTarget,
              "Connection of the round lost while waiting for final transcription ({}ms); using current state text",
              ms(start));
      co_return;
    }
    co_await runtime::async_sleep_for(d.clock, 10ms);
  }
  QV_WARN(kTarget, "[TIMING] Timed out after {}ms waiting for final transcription", ms(start));
}

boost::asio::awaitable<void> wait_grace(RecordingDeps& d, SessionId session) {
  const auto start = d.clock.now_steady();
  bool ended = false, gave_up = false;
  const bool arrived = co_await runtime::async_poll_until(d.clock, start + 2000ms, 20ms, [&] {
    ended = !d.controller.is_live(session);
    gave_up = !ended && d.controller.round_given_up(session);
    return ended || gave_up || d.app.is_final.get() || d.app.get_llm_refined_flag();
  });
  if (ended) {
    (void)ended_elsewhere(d, session);
  } else if (gave_up) {
    (void)service_gave_up(d, session);
  } else if (arrived) {
    QV_INFO(kTarget, "In-flight result arrived during grace period ({}ms)",
            std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - start).count());
  } else {
    QV_WARN(kTarget, "No final result during 2s grace period; using current state text");
  }
}

// What closing the round left: whether STOP_MIC went out (and on which
// connection), and how many audio frames the round sent (the flushed last
// one included).
struct RoundEnd {
  bool stop_mic_sent = false;
  std::uint64_t seq = 0;
  std::optional<RoundLink> link;
};

// Flushes the round's last frame first: a short utterance to a local service
// lives only in the PCM batch until here, and must count before deciding
// whether anything was sent.
boost::asio::awaitable<RoundEnd> flush_and_stop_mic(RecordingDeps& d, const protocol::WebSocketClient& client) {
  const auto flushed = d.streaming.finish_round(client);
  RoundEnd end{false, client.packet_counter().load(), std::nullopt};
  if (!flushed) {
    QV_WARN(kTarget, "Failed to send STOP_MIC: {} (non-fatal)", app_error_to_string(flushed.error()));
    co_return end;
  }
  if (end.seq == 0) {
    QV_INFO(kTarget, "Skipping STOP_MIC: no audio was sent (seq=0)");
    co_return end;
  }
  co_await runtime::async_sleep_for(d.clock, 50ms);
  // The connection the round ends on, before anything can replace it.
  RoundLink link(client);
  const auto sid = client.get_active_session_id();
  end.seq = client.packet_counter().load();
  Result<void> sent = std::unexpected(AppError(ProtocolError::connection_closed()));
  if (sid) {
    QV_INFO(kTarget, "Sending STOP_MIC with final_seq: {}", end.seq);
    sent = co_await d.streaming.send_message(client, protocol::new_stop_mic_message(*sid, end.seq));
  }
  if (!sent) {
    QV_WARN(kTarget, "Failed to send STOP_MIC: {} (non-fatal)", app_error_to_string(sent.error()));
    co_return end;
  }
  QV_INFO(kTarget, "STOP_MIC sent successfully (seq={})", end.seq);
  end.stop_mic_sent = true;
  end.link = std::move(link);
  co_return end;
}

// The translation runs on its own thread; the stop waits for it without
// holding the runtime.
boost::asio::awaitable<std::string> translate(RecordingDeps& d, const config::Settings& snap, std::string text) {
  d.events.emit("text_process_started",
                nlohmann::ordered_json{{"action", "translate"}, {"text_length", text.size()}, {"source", "voice"}});
  if (auto name = d.app.saved_frontmost_app_name()) {
    QV_INFO(kTarget, "Voice translate: suppressing app_name='{}' to avoid template contamination", *name);
  }
  if (auto ctx = d.app.get_input_context()) {
    QV_INFO(kTarget, "Voice translate: suppressing input_context(len={}) to avoid context leakage", ctx->size());
  }
  rest::TextProcessRequest req;
  req.base_url = resolve_api_base_url(d.api_base_url());
  req.text = text;
  req.action = "translate";
  req.target_language = snap.translate_target_language;
  req.token = d.app.get_auth_token();
  if (!req.token) req.token = config::effective_api_key(snap);
  runtime::OneShot<std::expected<std::string, std::string>> slot;
  std::thread([call = d.call_text_process_api, req, slot]() mutable {
    // An exception escaping this thread would end the program; the stop gets
    // it as the translation's error and types the transcript instead.
    std::expected<std::string, std::string> r = std::unexpected(std::string("unknown error"));
    try {
      r = call(req);
    } catch (const std::exception& e) {
      r = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    slot.set(std::move(r));
  }).detach();
  auto answer = co_await slot.async_wait();
  std::expected<std::string, std::string> r =
      answer ? std::move(*answer) : std::unexpected(std::string(runtime::to_string(answer.error())));
  if (!r) {
    QV_ERROR(kTarget, "Voice translation failed: {}", r.error());
    d.app.set_error(fmt::format("语音翻译失败：{}", r.error()));
    d.events.emit("text_process_failed",
                  nlohmann::ordered_json{{"action", "translate"}, {"source", "voice"}, {"error", r.error()}});
    co_return text;
  }
  QV_INFO(kTarget, "Voice translation complete: {} chars → {} chars", text.size(), r->size());
  d.events.emit("text_process_completed",
                nlohmann::ordered_json{{"action", "translate"}, {"source", "voice"}, {"result_length", r->size()}});
  co_return std::move(*r);
}

// The stop of one claimed session; the guard goes with it.
struct Stop {
  SessionId session;
  state::RecordingState seen;
  runtime::SteadyTime started;
  StopGuard guard;
  long long since(RecordingDeps& d) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - started).count();
  }
};

void warn_duplicate(state::RecordingState seen) {
  QV_WARN(kTarget, "stop_recording already in progress, ignoring duplicate call (state={})", state::to_string(seen));
}

// Only the live session moves on. A stop for a session that has ended does
// nothing at all; a second stop, or one with nothing live, types nothing.
std::optional<Stop> claim_stop(RecordingDeps& d, RecordingGuards& g, std::optional<SessionId> expected) {
  if (expected && !d.controller.is_live(*expected)) {
    QV_INFO(kTarget, "Stop of an ended recording (gen={}) ignored", *expected);
    return std::nullopt;
  }
  const auto live = d.controller.live_session();
  const auto seen = d.controller.recording_state();
  if (!live || seen == RecordingState::Idle) {
    idle_stop(d);
    return std::nullopt;
  }
  auto guard = StopGuard::try_claim(g.stop_in_progress, d.controller, *live);
  if (!guard) {
    warn_duplicate(seen);
    return std::nullopt;
  }
  const StopClaim claim = d.controller.begin_stop(expected);
  switch (claim.verdict) {
    case StopVerdict::Proceed: break;
    case StopVerdict::Duplicate: warn_duplicate(claim.seen); return std::nullopt;
    case StopVerdict::NoSession: idle_stop(d); return std::nullopt;
    case StopVerdict::Stale: return std::nullopt;
  }
  guard->rebind(claim.session);
  return Stop{claim.session, claim.seen, d.clock.now_steady(), std::move(*guard)};
}

// The microphone goes off before any network wait.
boost::asio::awaitable<void> release_microphone(RecordingDeps& d, const Stop& stop) {
  QV_DEBUG(kTarget, "[TIMING] Stopping recording... (current state: {})", state::to_string(stop.seen));
  QV_DEBUG(kTarget, "[TIMING] Step 1: Stopping audio sending...");
  if (auto c = d.app.streaming_client.get()) d.streaming.stop_audio_sending(*c);
  d.events.emit("recording_processing", nullptr);
  QV_INFO(kTarget, "Step 2: Stopping audio capture (releasing mic)...");
  d.app.audio_capture.set(nullptr);
  QV_INFO(kTarget, "Step 2b: Microphone released");
  d.app.audio_processor.set(nullptr);
  d.app.whisper_processor.set(nullptr);
  QV_INFO(kTarget, "Step 3: Waiting for audio processing loop to drain...");
  co_await runtime::async_sleep_for(d.clock, 20ms);
}

// Tells the service the round is over. The client is out of the published
// slot meanwhile and goes back unless a newer start published another.
boost::asio::awaitable<RoundEnd> close_round(RecordingDeps& d, const Stop& stop) {
  QV_DEBUG(kTarget, "[TIMING] Step 4: Sending STOP_MIC ({}ms since stop start)...", stop.since(d));
  auto client = d.app.streaming_client.take();
  if (!client) {
    QV_WARN(kTarget, "No WebSocket client available to send STOP_MIC");
    co_return RoundEnd{};
  }
  RoundEnd end;
  if (!client->is_session_ready()) {
    QV_WARN(kTarget, "WebSocket not connected when trying to send STOP_MIC");
    end.seq = client->packet_counter().load();
  } else {
    end = co_await flush_and_stop_mic(d, *client);
  }
  if (!d.app.streaming_client.get()) d.app.streaming_client.set(*client);
  co_return end;
}

// What the delivery needs, read once the round is closed. The pending action
// belongs to the live session only.
struct Delivery {
  config::Settings snap;
  std::optional<std::int32_t> previous_pid;
  std::optional<state::PostAction> action;
  bool focus_lost = false;
  bool translated = false;
  // The field's text before the typing, read while the text is awaited.
  std::optional<runtime::OneShot<std::optional<std::string>>> before;
};

Delivery plan_delivery(RecordingDeps& d, const Stop& stop) {
  Delivery plan;
  plan.snap = d.app.read_settings();
  if (!d.controller.is_live(stop.session)) return plan;
  plan.previous_pid = d.app.previous_pid.get();
  plan.action = d.app.pending_post_action.take();
  if (plan.action) QV_INFO(kTarget, "Applying post-recording action: {}", state::to_string(*plan.action));
  return plan;
}

// Brings the target back and then reads its field for the correction
// collector, so that neither waits in front of the typing.
boost::asio::awaitable<void> prepare_target(RecordingDeps& d, SessionId session, std::int32_t pid,
                                            std::optional<runtime::OneShot<std::optional<std::string>>> before) {
  (void)co_await d.desktop.activate_app_by_pid(pid);
  if (!before) co_return;
  if (!d.controller.is_live(session)) {
    before->close();
    co_return;
  }
  before->set(co_await d.desktop.snapshot_focused_text());
}

// The before-text, if its read finishes within kBeforeWait; one still
// running at the typing could see the typed text and is not used.
boost::asio::awaitable<std::optional<std::string>> take_before(RecordingDeps& d, const Delivery& plan) {
  if (plan.translated || !plan.before) co_return std::nullopt;
  auto slot = *plan.before;
  auto answer = co_await slot.async_wait_for(d.clock, kBeforeWait);
  if (answer) co_return std::move(*answer);
  slot.close();
  QV_INFO(kTarget, "[correction] before-field read still running at injection; not used");
  co_return std::nullopt;
}

// The target comes to the front while the text is awaited; another
// application in front means the text goes to the copy fallback.
boost::asio::awaitable<void> check_focus(RecordingDeps& d, const Stop& stop, Delivery& plan) {
  if (!plan.previous_pid) co_return;
  const auto target = *plan.previous_pid;
  const auto current = co_await d.desktop.get_frontmost_app_pid();
  if (current && (*current == target || *current == d.own_pid)) {
    if (*current == d.own_pid) {
      QV_INFO(kTarget, "Quillvox is frontmost (PID={}), will re-activate target app PID={} for injection", d.own_pid,
              target);
    }
    QV_INFO(kTarget, "Pre-activating previous app (PID: {}) while waiting for transcription", target);
    // A translated text is not watched for corrections: no before-text.
    if (plan.action != state::PostAction::TranslateToTargetLanguage) plan.before.emplace();
    boost::asio::co_spawn(d.executor, prepare_target(d, stop.session, target, plan.before), boost::asio::detached);
    co_return;
  }
  QV_INFO(kTarget, "User switched focus during recording: expected PID={}, current={}. Will use copy fallback.", target,
          current ? fmt::format("Some({})", *current) : std::string("None"));
  plan.focus_lost = true;
}

boost::asio::awaitable<void> await_text(RecordingDeps& d, const Stop& stop, const RoundEnd& round, bool correction) {
  if (round.stop_mic_sent) {
    QV_DEBUG(kTarget, "[TIMING] Step 5: Waiting for final transcription ({}ms since stop start)...", stop.since(d));
    co_await wait_final(d, stop.session, correction, round.link ? &*round.link : nullptr);
  } else if (round.seq != 0) {
    QV_DEBUG(kTarget,
             "[TIMING] Step 5: STOP_MIC unavailable (connection lost), waiting up to 2s for in-flight results (seq={})",
             round.seq);
    co_await wait_grace(d, stop.session);
  } else {
    QV_DEBUG(kTarget, "[TIMING] Step 5: Skipping transcription wait (seq={}, no audio sent)", round.seq);
  }
}

struct Text {
  std::string final_text;
  std::string raw_text;
};

// Only text of this session counts; an ended session leaves nothing. A
// pending translation replaces the text.
boost::asio::awaitable<Text> read_text(RecordingDeps& d, const Stop& stop, Delivery& plan) {
  QV_DEBUG(kTarget, "[TIMING] Transcription ready at {}ms since stop start", stop.since(d));
  Text t;
  if (!d.controller.is_live(stop.session)) co_return t;
  auto ready = d.app.snapshot();
  t.final_text = std::move(ready.transcription_text);
  t.raw_text = std::move(ready.asr_committed_text);
  plan.translated = plan.action == state::PostAction::TranslateToTargetLanguage && !trim_copy(t.final_text).empty() &&
                    d.call_text_process_api && d.api_base_url;
  if (plan.translated) t.final_text = co_await translate(d, plan.snap, std::move(t.final_text));
  co_return t;
}

// The connection stays open for the next recording: its round is over, so
// its heartbeat starts again from now. Not when the session ended elsewhere:
// the connection may already carry the next recording's round.
void keep_connection_warm(RecordingDeps& d, const Stop& stop) {
  if (!d.controller.is_live(stop.session)) return;
  if (auto c = d.app.streaming_client.get()) {
    c->packet_counter().store(0);
    c->set_heartbeat_enabled(false);
    c->set_heartbeat_enabled(true);
    c->mark_last_message_now();
    d.streaming.spawn_post_recording_heartbeat(*c);
  }
  QV_INFO(kTarget, "Recording stopped, keeping WebSocket connection alive");
}

void copy_fallback(RecordingDeps& d, const std::string& text) {
  d.events.emit("text_copy_fallback", nlohmann::ordered_json{{"text", text}});
}

// Brings the target back and waits briefly for it to be in front; typing
// goes ahead either way.
boost::asio::awaitable<void> reactivate_target(RecordingDeps& d, const Stop& stop, std::int32_t pid) {
  QV_DEBUG(kTarget, "[TIMING] Re-activating target app (PID: {}) before injection ({}ms since stop start)", pid,
           stop.since(d));
  const bool activated = co_await d.desktop.activate_app_by_pid(pid);
  if (!activated) {
    QV_WARN(kTarget, "Failed to re-activate target app PID {} — injection may go to wrong app", pid);
  }
  const auto deadline = d.clock.now_steady() + 180ms;
  for (;;) {
    const auto front = co_await d.desktop.get_frontmost_app_pid();
    if (front == pid) break;
    if (d.clock.now_steady() >= deadline) {
      QV_WARN(kTarget, "Target app PID {} did not become frontmost within 180ms", pid);
      co_return;
    }
    co_await runtime::async_sleep_for(d.clock, 20ms);
  }
}

// True when the text went to the copy fallback instead of being typed.
boost::asio::awaitable<bool> deliver_text(RecordingDeps& d, const Stop& stop, const Delivery& plan, const Text& t) {
  if (t.final_text.empty() || !d.controller.is_live(stop.session)) co_return false;
  if (plan.focus_lost) {
    QV_INFO(kTarget, "Target app changed during recording, emitting text_copy_fallback ({} chars)",
            t.final_text.size());
    copy_fallback(d, t.final_text);
    co_return true;
  }
  if (plan.previous_pid) co_await reactivate_target(d, stop, *plan.previous_pid);
  QV_DEBUG(kTarget, "[TIMING] Starting text injection at {}ms since stop start", stop.since(d));
  std::optional<std::string> before_text = co_await take_before(d, plan);
  if (!d.controller.mark_injecting(stop.session)) co_return false;
  // Whoever is in front now must be the target (or us): typing into
  // anything else would put the text in the wrong application.
  const auto front = co_await d.desktop.get_frontmost_app_pid();
  if (plan.previous_pid && front && *front != *plan.previous_pid && *front != d.own_pid) {
    QV_INFO(kTarget, "Target app changed during recording, emitting text_copy_fallback ({} chars)",
            t.final_text.size());
    copy_fallback(d, t.final_text);
    co_return true;
  }
  const auto injected = co_await d.desktop.inject_at_cursor(t.final_text);
  if (!injected) {
    QV_ERROR(kTarget, "Failed to inject text at cursor: {}", app_error_to_string(injected.error()));
    QV_INFO(kTarget, "Injection failed, emitting text_copy_fallback ({} chars)", t.final_text.size());
    copy_fallback(d, t.final_text);
    co_return true;
  }
  if (plan.translated) {
    QV_INFO(kTarget, "[correction] skip call-site: pending_post_action is set ({})", state::to_string(*plan.action));
  } else if (!plan.previous_pid) {
    QV_INFO(kTarget, "[correction] skip call-site: previous_pid is None");
  } else if (d.register_pending) {
    d.register_pending(t.raw_text, t.final_text, *plan.previous_pid, before_text);
  }
  co_return false;
}

template <class T>
boost::asio::awaitable<void> fill(runtime::OneShot<T> slot, boost::asio::awaitable<T> read) {
  slot.set(co_await std::move(read));
}

// In the text display modes the overlay's text flies to the caret, after the
// typing. Runs once the session has ended, so the next recording can begin
// meanwhile: a caret later than kCaretWait is not waited for (the overlay
// hides by itself 300 ms after recording_stopped), and once a new recording
// has begun nothing flies (it would dismiss that recording's overlay).
boost::asio::awaitable<void> fly_to_caret(RecordingDeps& d, config::VoiceInputAnimationMode mode, std::string text) {
  if (mode == config::VoiceInputAnimationMode::StatusOnly || text.empty()) co_return;
  QV_INFO(kTarget, "Animation mode: triggering CSS-based overlay dismiss");
  runtime::OneShot<std::optional<platform::Point>> read;
  boost::asio::co_spawn(d.executor, fill(read, d.desktop.get_focused_element_position()), boost::asio::detached);
  auto answer = co_await read.async_wait_for(d.clock, kCaretWait);
  const auto caret = answer ? std::move(*answer) : std::nullopt;
  if (!answer) QV_INFO(kTarget, "Caret not known within {}ms; the overlay flies without it", kCaretWait.count());
  if (d.controller.live_session()) {
    QV_INFO(kTarget, "A new recording has begun; the previous text does not fly");
    co_return;
  }
  nlohmann::ordered_json fly{{"text", text},
                             {"caret_x", caret ? nlohmann::ordered_json(caret->x) : nullptr},
                             {"caret_y", caret ? nlohmann::ordered_json(caret->y) : nullptr},
                             {"overlay_cx", nullptr},
                             {"overlay_cy", nullptr}};
  const auto centre = co_await d.overlay.centre_logical();
  if (centre) {
    fly["overlay_cx"] = centre->x;
    fly["overlay_cy"] = centre->y;
  }
  d.events.emit("overlay_fly_now", fly);
}

// Ends the session; a session that ended elsewhere was already reported by
// whatever ended it (false).
bool finish(RecordingDeps& d, const Stop& stop, const std::string& text) {
  if (!d.controller.end_session(stop.session, EndReason::Stopped)) {
    QV_INFO(kTarget, "Recording {} ended elsewhere during its stop", stop.session);
    return false;
  }
  d.app_nap.enable_app_nap();
  d.events.emit("recording_stopped", text);
  QV_DEBUG(kTarget, "[TIMING] stop_recording COMPLETE in {}ms (text={} chars)", stop.since(d), text.size());
  return true;
}

}  // namespace

std::string resolve_api_base_url(std::string_view base) {
  std::string s = trim_copy(base);
  std::string lower = s;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::size_t scheme_end = 0;
  if (lower.starts_with("http://")) scheme_end = 7;
  else if (lower.starts_with("https://")) scheme_end = 8;
  else return s;
  const auto host_end = s.find_first_of(":/?#", scheme_end);
  const auto host = lower.substr(scheme_end, host_end == std::string::npos ? std::string::npos : host_end - scheme_end);
  if (host == "localhost") s.replace(scheme_end, host.size(), "127.0.0.1");
  while (s.size() > scheme_end && s.back() == '/') s.pop_back();
  return s;
}

boost::asio::awaitable<std::string> stop_recording(RecordingDeps& d, RecordingGuards& g,
                                                   std::optional<SessionId> expected) {
  auto stop = claim_stop(d, g, expected);
  if (!stop) co_return std::string();
  co_await release_microphone(d, *stop);
  const RoundEnd round = co_await close_round(d, *stop);
  Delivery plan = plan_delivery(d, *stop);
  co_await check_focus(d, *stop, plan);
  co_await await_text(d, *stop, round, plan.snap.enable_correction);
  const Text text = co_await read_text(d, *stop, plan);
  keep_connection_warm(d, *stop);
  const bool fell_back = co_await deliver_text(d, *stop, plan, text);
  const bool ended_here = finish(d, *stop, text.final_text);
  // The copy fallback stays on the overlay until the user puts it away.
  if (ended_here && !fell_back) {
    boost::asio::co_spawn(d.executor, fly_to_caret(d, plan.snap.voice_input_animation_mode, text.final_text),
                          boost::asio::detached);
  }
  co_return text.final_text;
}

boost::asio::awaitable<void> discard_recording(RecordingDeps& d, SessionId session) {
  QV_INFO(kTarget, "Discarding recording (gen={}) — cleaning up resources", session);
  const auto live = d.controller.live_session();
  if (!live || *live != session) {
    QV_INFO(kTarget, "Discard skipped: generation changed ({} vs current {})", session, live.value_or(0));
    co_return;
  }
  auto client = d.app.streaming_client.get();
  if (client) d.streaming.stop_audio_sending(*client);
  // Ended before the microphone closes: the processing loop, finding its
  // audio gone, must see a finished recording, not a lost microphone.
  d.controller.end_session(session, EndReason::Discarded);
  empty_audio_slots(d);
  if (client) {
    d.streaming.send_stop_mic_sync(*client);
    d.streaming.stop_audio_sending(*client);
    client->packet_counter().store(0);
  }
  d.app.set_pending_post_action(std::nullopt);
  d.app_nap.enable_app_nap();
  d.overlay.hide();
  d.events.emit("recording_stopped", "");
  QV_INFO(kTarget, "Recording discarded successfully");
}

boost::asio::awaitable<void> abort_recording_on_mic_failure(RecordingDeps& d, std::string message,
                                                            std::optional<SessionId> session) {
  if (session && !d.controller.is_live(*session)) {
    QV_INFO(kTarget, "Microphone failure of an ended recording (gen={}) ignored", *session);
    co_return;
  }
  // A stop already owns the recording: the microphone is released and the
  // text may still come, so the stop finishes it.
  if (const auto st = d.controller.recording_state();
      st == RecordingState::Processing || st == RecordingState::Injecting) {
    QV_INFO(kTarget, "Microphone failure while the recording is being stopped; its stop finishes it");
    co_return;
  }
  QV_WARN(kTarget, "Aborting recording due to microphone failure: {}", message);
  d.app.set_pending_post_action(std::nullopt);
  if (auto client = d.app.streaming_client.take()) {
    d.streaming.stop_audio_sending(*client);
    co_await d.streaming.disconnect(*client);
  }
  empty_audio_slots(d);
  d.app.reset_transcription_state(std::string());
  d.app.set_error(message);
  if (session) {
    d.controller.end_session(*session, EndReason::Aborted);
  } else {
    d.controller.end_live_session(EndReason::Aborted);
  }
  d.app_nap.enable_app_nap();
  d.events.emit("connection_state_changed", "disconnected");
  const nlohmann::ordered_json payload{{"code", "MIC_DEVICE_UNAVAILABLE"}, {"message", message}};
  d.events.emit("recording_warning", payload);
  d.events.emit("recording_error", payload);
  d.events.emit("recording_stopped", "");
  d.overlay.hide();
}

}  // namespace qv::session
