#include "session/recording_stop.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log/log.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
using namespace std::chrono_literals;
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

// Steps 11-12: the final-text wait and the grace wait, polling snapshots.
boost::asio::awaitable<void> wait_final(RecordingDeps& d, bool correction) {
  const auto start = d.clock.now_steady();
  const auto limit = correction ? 15000ms : 10000ms;
  std::optional<runtime::SteadyTime> asr_final_at;
  auto ms = [&](runtime::SteadyTime from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - from).count();
  };
  while (d.clock.now_steady() - start < limit) {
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
    co_await runtime::async_sleep_for(d.clock, 10ms);
  }
  QV_WARN(kTarget, "[TIMING] Timed out after {}ms waiting for final transcription", ms(start));
}

boost::asio::awaitable<void> wait_grace(RecordingDeps& d) {
  const auto start = d.clock.now_steady();
  const bool arrived = co_await runtime::async_poll_until(d.clock, start + 2000ms, 20ms, [&] {
    return d.app.is_final.get() || d.app.get_llm_refined_flag();
  });
  if (arrived) {
    QV_INFO(kTarget, "In-flight result arrived during grace period ({}ms)",
            std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - start).count());
  } else {
    QV_WARN(kTarget, "No final result during 2s grace period; using current state text");
  }
}

// Step 7, sub-steps 1-4: true when STOP_MIC went out.
boost::asio::awaitable<bool> close_round(RecordingDeps& d, const protocol::WebSocketClient& client) {
  auto sent = co_await [&]() -> boost::asio::awaitable<Result<std::uint64_t>> {
    if (auto r = d.streaming.finish_round(client); !r) co_return std::unexpected(r.error());
    co_await runtime::async_sleep_for(d.clock, 50ms);
    const auto sid = client.get_active_session_id();
    if (!sid) co_return std::unexpected(AppError(ProtocolError::connection_closed()));
    const std::uint64_t final_seq = client.packet_counter().load();
    QV_INFO(kTarget, "Sending STOP_MIC with final_seq: {}", final_seq);
    auto r = co_await d.streaming.send_message(client, protocol::new_stop_mic_message(*sid, final_seq));
    if (!r) co_return std::unexpected(r.error());
    co_return final_seq;
  }();
  if (!sent) {
    QV_WARN(kTarget, "Failed to send STOP_MIC: {} (non-fatal)", app_error_to_string(sent.error()));
    co_return false;
  }
  QV_INFO(kTarget, "STOP_MIC sent successfully (seq={})", *sent);
  co_return true;
}

// Step 14: the translation runs on its own thread; the stop waits for it
// without holding the runtime.
boost::asio::awaitable<std::string> translate(RecordingDeps& d, const config::Settings& snap, std::string text) {
  d.events.emit("text_process_started",
                nlohmann::ordered_json{{"action", "translate"}, {"text_length", text.size()}, {"source", "voice"}});
  if (auto name = d.app.saved_frontmost_app_name()) {
    QV_INFO(kTarget, "Voice translate: suppressing app_name='{}' to avoid template contamination", *name);
  }
  if (auto ctx = d.app.get_input_context()) {
    QV_INFO(kTarget, "Voice translate: suppressing input_context(len={}) to avoid context leakage", ctx->size());
  }
  commands::TextProcessRequest req;
  req.base_url = resolve_api_base_url(d.api_base_url());
  req.text = text;
  req.action = "translate";
  req.target_language = snap.translate_target_language;
  req.token = d.app.get_auth_token();
  if (!req.token) req.token = snap.api_key;
  runtime::OneShot<std::expected<std::string, std::string>> slot;
  std::thread([call = d.call_text_process_api, req, slot]() mutable { slot.set(call(req)); }).detach();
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
  // 1-2.
  const auto seen = d.controller.recording_state();
  if (!d.controller.live_session() || seen == RecordingState::Idle) co_return idle_stop(d);
  bool idle = false;
  if (!g.stop_in_progress.compare_exchange_strong(idle, true)) {
    QV_WARN(kTarget, "stop_recording already in progress, ignoring duplicate call (state={})", state::to_string(seen));
    co_return std::string();
  }
  // 4. Only the live session moves on; a second stop or a stale caller
  // finds nothing to finish and types nothing.
  const StopClaim claim = d.controller.begin_stop(expected);
  if (claim.verdict == StopVerdict::Duplicate) {
    g.stop_in_progress.store(false);
    QV_WARN(kTarget, "stop_recording already in progress, ignoring duplicate call (state={})",
            state::to_string(claim.seen));
    co_return std::string();
  }
  if (!claim.proceed()) {
    g.stop_in_progress.store(false);
    co_return idle_stop(d);
  }
  const SessionId session = claim.session;

  // 3.
  const auto stop_start = d.clock.now_steady();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d.clock.now_steady() - stop_start).count();
  };
  QV_DEBUG(kTarget, "[TIMING] Stopping recording... (current state: {})", state::to_string(claim.seen));
  QV_DEBUG(kTarget, "[TIMING] Step 1: Stopping audio sending...");
  if (auto c = d.app.streaming_client.get()) d.streaming.stop_audio_sending(*c);
  d.events.emit("recording_processing", nullptr);

  // 5-6. The microphone goes off before any network wait.
  QV_INFO(kTarget, "Step 2: Stopping audio capture (releasing mic)...");
  d.app.audio_capture.set(nullptr);
  QV_INFO(kTarget, "Step 2b: Microphone released");
  d.app.audio_processor.set(nullptr);
  d.app.whisper_processor.set(nullptr);
  QV_INFO(kTarget, "Step 3: Waiting for audio processing loop to drain...");
  co_await runtime::async_sleep_for(d.clock, 20ms);

  // 7.
  QV_DEBUG(kTarget, "[TIMING] Step 4: Sending STOP_MIC ({}ms since stop start)...", since());
  bool stop_mic_sent = false;
  std::uint64_t seq = 0;
  if (auto client = d.app.streaming_client.take()) {
    seq = client->packet_counter().load();
    if (!client->is_session_ready()) {
      QV_WARN(kTarget, "WebSocket not connected when trying to send STOP_MIC");
    } else if (seq == 0) {
      QV_INFO(kTarget, "Skipping STOP_MIC: no audio was sent (seq=0)");
    } else {
      stop_mic_sent = co_await close_round(d, *client);
    }
    // A start that published a newer client meanwhile keeps it.
    auto now = d.app.streaming_client.get();
    if (!now) d.app.streaming_client.set(*client);
  } else {
    QV_WARN(kTarget, "No WebSocket client available to send STOP_MIC");
  }

  // 8.
  const config::Settings snap = d.app.read_settings();
  const bool text_mode = snap.voice_input_animation_mode != config::VoiceInputAnimationMode::StatusOnly;
  const auto previous_pid = d.app.previous_pid.get();
  const auto action = d.app.pending_post_action.take();
  if (action) QV_INFO(kTarget, "Applying post-recording action: {}", state::to_string(*action));

  // 9. Focus check; the target comes to the front while the text is awaited.
  bool focus_lost = false;
  if (previous_pid) {
    const auto current = d.desktop.get_frontmost_app_pid();
    if (current && (*current == *previous_pid || *current == d.own_pid)) {
      if (*current == d.own_pid) {
        QV_INFO(kTarget, "Quillvox is frontmost (PID={}), will re-activate target app PID={} for injection",
                d.own_pid, *previous_pid);
      }
      QV_INFO(kTarget, "Pre-activating previous app (PID: {}) while waiting for transcription", *previous_pid);
      d.run_blocking([&desktop = d.desktop, pid = *previous_pid] { desktop.activate_app_by_pid(pid); });
    } else {
      QV_INFO(kTarget, "User switched focus during recording: expected PID={}, current={}. Will use copy fallback.",
              *previous_pid, current ? fmt::format("Some({})", *current) : std::string("None"));
      focus_lost = true;
    }
  }

  // 10-12.
  if (stop_mic_sent) {
    QV_DEBUG(kTarget, "[TIMING] Step 5: Waiting for final transcription ({}ms since stop start)...", since());
    co_await wait_final(d, snap.enable_correction);
  } else if (seq != 0) {
    QV_DEBUG(kTarget,
             "[TIMING] Step 5: STOP_MIC unavailable (connection lost), waiting up to 2s for in-flight results (seq={})",
             seq);
    co_await wait_grace(d);
  } else {
    QV_DEBUG(kTarget, "[TIMING] Step 5: Skipping transcription wait (seq={}, no audio sent)", seq);
  }

  // 13. Only text of this session counts; an ended session leaves nothing.
  QV_DEBUG(kTarget, "[TIMING] Transcription ready at {}ms since stop start", since());
  std::string final_text, raw_text;
  if (d.controller.is_live(session)) {
    auto ready = d.app.snapshot();
    final_text = std::move(ready.transcription_text);
    raw_text = std::move(ready.asr_committed_text);
  }

  // 14.
  const bool translated = action == state::PostAction::TranslateToTargetLanguage &&
                          !trim_copy(final_text).empty() && d.call_text_process_api && d.api_base_url;
  if (translated) final_text = co_await translate(d, snap, std::move(final_text));

  // 15.
  if (auto c = d.app.streaming_client.get()) {
    c->packet_counter().store(0);
    c->set_heartbeat_enabled(false);
    c->set_heartbeat_enabled(true);
    c->mark_last_message_now();
    d.streaming.spawn_post_recording_heartbeat(*c);
  }
  QV_INFO(kTarget, "Recording stopped, keeping WebSocket connection alive");

  // 16.
  if (!final_text.empty() && d.controller.is_live(session)) {
    if (focus_lost) {
      QV_INFO(kTarget, "Target app changed during recording, emitting text_copy_fallback ({} chars)",
              final_text.size());
      d.events.emit("text_copy_fallback", nlohmann::ordered_json{{"text", final_text}});
    } else {
      if (previous_pid) {
        const auto p = *previous_pid;
        QV_DEBUG(kTarget, "[TIMING] Re-activating target app (PID: {}) before injection ({}ms since stop start)", p,
                 since());
        if (!d.desktop.activate_app_by_pid(p)) {
          QV_WARN(kTarget, "Failed to re-activate target app PID {} — injection may go to wrong app", p);
        }
        const bool front = co_await runtime::async_poll_until(d.clock, d.clock.now_steady() + 180ms, 20ms, [&] {
          return d.desktop.get_frontmost_app_pid() == p;
        });
        if (!front) QV_WARN(kTarget, "Target app PID {} did not become frontmost within 180ms", p);
      }
      QV_DEBUG(kTarget, "[TIMING] Starting text injection at {}ms since stop start", since());
      d.controller.mark_injecting(session);
      const auto before_text = translated ? std::nullopt : d.desktop.snapshot_focused_text();
      // Whoever is in front now must be the target (or us): typing into
      // anything else would put the text in the wrong application.
      const auto front = d.desktop.get_frontmost_app_pid();
      if (previous_pid && front && *front != *previous_pid && *front != d.own_pid) {
        QV_INFO(kTarget, "Target app changed during recording, emitting text_copy_fallback ({} chars)",
                final_text.size());
        d.events.emit("text_copy_fallback", nlohmann::ordered_json{{"text", final_text}});
      } else if (auto r = d.desktop.inject_at_cursor(final_text); !r) {
        QV_ERROR(kTarget, "Failed to inject text at cursor: {}", app_error_to_string(r.error()));
        QV_INFO(kTarget, "Injection failed, emitting text_copy_fallback ({} chars)", final_text.size());
        d.events.emit("text_copy_fallback", nlohmann::ordered_json{{"text", final_text}});
      } else if (translated) {
        QV_INFO(kTarget, "[correction] skip call-site: pending_post_action is set ({})", state::to_string(*action));
      } else if (!previous_pid) {
        QV_INFO(kTarget, "[correction] skip call-site: previous_pid is None");
      } else if (d.register_pending) {
        d.register_pending(raw_text, final_text, *previous_pid, before_text);
      }
    }
  }

  // 17.
  if (text_mode && !final_text.empty()) {
    QV_INFO(kTarget, "Animation mode: triggering CSS-based overlay dismiss");
    const auto caret = d.desktop.get_focused_element_position();
    nlohmann::ordered_json fly{{"text", final_text},
                               {"caret_x", caret ? nlohmann::ordered_json(caret->x) : nullptr},
                               {"caret_y", caret ? nlohmann::ordered_json(caret->y) : nullptr},
                               {"overlay_cx", nullptr},
                               {"overlay_cy", nullptr}};
    if (auto centre = d.overlay.centre_logical()) {
      fly["overlay_cx"] = centre->x;
      fly["overlay_cy"] = centre->y;
    }
    d.events.emit("overlay_fly_now", fly);
  }

  // 18.
  d.controller.end_session(session, EndReason::Stopped);
  d.app_nap.enable_app_nap();
  d.events.emit("recording_stopped", final_text);
  QV_DEBUG(kTarget, "[TIMING] stop_recording COMPLETE in {}ms (text={} chars)", since(), final_text.size());
  g.stop_in_progress.store(false);
  co_return final_text;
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
  empty_audio_slots(d);
  if (client) {
    d.streaming.send_stop_mic_sync(*client);
    d.streaming.stop_audio_sending(*client);
    client->packet_counter().store(0);
  }
  d.controller.end_session(session, EndReason::Discarded);
  d.app.set_pending_post_action(std::nullopt);
  d.app_nap.enable_app_nap();
  if (d.overlay.exists()) d.overlay.hide();
  d.events.emit("recording_stopped", "");
  QV_INFO(kTarget, "Recording discarded successfully");
}

boost::asio::awaitable<void> abort_recording_on_mic_failure(RecordingDeps& d, std::string message,
                                                            std::optional<SessionId> session) {
  if (session && !d.controller.is_live(*session)) {
    QV_INFO(kTarget, "Microphone failure of an ended recording (gen={}) ignored", *session);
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
  if (d.overlay.exists()) d.overlay.hide();
}

}  // namespace qv::session
