#include "session/transcription_handler.hpp"

#include <array>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log/log.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";

std::string_view or_none(const std::optional<std::string>& v) { return v ? std::string_view(*v) : "None"; }

}  // namespace

bool is_push_event(const std::optional<std::string>& asr_event_type) {
  static constexpr std::array<std::string_view, 4> kPushes = {"SERVICE_BUSY", "TEXT_DELIVERY",
                                                              "DEVICE_REMEMBER_PROMPT", "REQUEST_CURSOR_CONTEXT"};
  if (!asr_event_type) return false;
  for (auto p : kPushes)
    if (*asr_event_type == p) return true;
  return false;
}

namespace {

// The log lines of each kind of handler; transcripts only by length.
void log_received(HandlerKind kind, const TranscriptionResult& r) {
  if (kind == HandlerKind::Persistent) {
    QV_INFO(kTarget, "Received transcription from persistent connection: [len={}] (is_final={}, was_corrected={})",
            r.text.size(), r.is_final, r.was_corrected);
    return;
  }
  QV_DEBUG(kTarget,
           "Received transcription: session_id={}, round_id={}, asr_event_type={}, is_final={}, "
           "was_corrected={}, is_llm_refined={}, text_len={}",
           or_none(r.session_id), or_none(r.round_id), or_none(r.asr_event_type), r.is_final, r.was_corrected,
           r.is_llm_refined, r.text.size());
}

void log_stale_session(HandlerKind kind, const std::string& result_sid, const std::string& active_sid) {
  if (kind == HandlerKind::Persistent)
    QV_DEBUG(kTarget, "Persistent WS: ignoring stale session transcription (result_sid={}, active_sid={})", result_sid,
             active_sid);
  else
    QV_DEBUG(kTarget, "Ignoring transcription from stale session: result_sid={}, active_sid={}", result_sid,
             active_sid);
}

void log_stale_round(HandlerKind kind, const TranscriptionResult& r, const std::optional<std::string>& live) {
  if (kind == HandlerKind::Persistent)
    QV_DEBUG(kTarget, "Persistent WS: ignoring stale round transcription (result_round={}, active_round={})",
             or_none(r.round_id), or_none(live));
  else
    QV_DEBUG(kTarget, "Ignoring transcription from stale round: result_round={}, active_round={}",
             or_none(r.round_id), or_none(live));
}

void log_outside_lifecycle(HandlerKind kind, const TranscriptionResult& r) {
  if (kind == HandlerKind::Persistent)
    QV_DEBUG(kTarget, "Persistent WS: dropped stale transcription (is_final={}, was_corrected={})", r.is_final,
             r.was_corrected);
  else
    QV_DEBUG(kTarget, "Ignoring transcription outside active lifecycle (is_final={}, was_corrected={})", r.is_final,
             r.was_corrected);
}

void log_suppressed(HandlerKind kind, const TranscriptionResult& r) {
  if (kind == HandlerKind::Persistent)
    QV_DEBUG(kTarget, "Persistent WS: realtime transcription disabled; suppressing event (is_final={}, was_corrected={})",
             r.is_final, r.was_corrected);
  else
    QV_DEBUG(kTarget, "Realtime transcription disabled; suppressing transcription event (is_final={}, was_corrected={})",
             r.is_final, r.was_corrected);
}

void announce(const TranscriptionHandlerDeps& deps, const TranscriptionResult& r) {
  TranscriptionResult out = r;
  const state::AppStateSnapshot snap = deps.app.snapshot();
  out.text = snap.transcription_text;
  out.is_final = snap.is_final;
  out.committed_text = snap.asr_committed_text;
  out.preview_text = snap.asr_preview_text;
  deps.events.emit("transcription", protocol::transcription_result_to_json(out));
}

}  // namespace

ResultOutcome handle_transcription_result(const TranscriptionHandlerDeps& deps, const TranscriptionResult& r,
                                          HandlerKind kind) {
  const bool push = is_push_event(r.asr_event_type);
  // The persistent handler's line names transcriptions only; pushes log their own.
  if (kind == HandlerKind::Recording || !push) log_received(kind, r);
  if (push) {
    if (deps.route_push) {
      deps.route_push(r);
    } else {
      QV_DEBUG(kTarget, "Ignoring service push on a recording connection: {}", *r.asr_event_type);
    }
    return ResultOutcome::Push;
  }

  if (r.session_id && deps.active_session_id) {
    if (auto active = deps.active_session_id(); active && *active != *r.session_id) {
      log_stale_session(kind, *r.session_id, *active);
      return ResultOutcome::StaleSession;
    }
  }

  if (!deps.controller.accepts_round(r.round_id)) {
    log_stale_round(kind, r, deps.controller.live_round());
    return ResultOutcome::StaleRound;
  }

  if (!deps.app.apply_transcription_update(r.text, r.is_final, r.was_corrected, r.is_llm_refined, r.asr_event_type,
                                           r.delta_text, r.unstable_text, r.delta_is_rewrite.value_or(false))) {
    log_outside_lifecycle(kind, r);
    return ResultOutcome::OutsideLifecycle;
  }

  if (deps.app.read_settings().voice_input_animation_mode == config::VoiceInputAnimationMode::StatusOnly) {
    log_suppressed(kind, r);
    return ResultOutcome::Suppressed;
  }
  announce(deps, r);
  return ResultOutcome::Emitted;
}

boost::asio::awaitable<void> transcription_handler(TranscriptionHandlerDeps deps,
                                                   runtime::BoundedQueue<TranscriptionResult> results,
                                                   HandlerKind kind) {
  if (kind == HandlerKind::Persistent)
    QV_INFO(kTarget, "Starting transcription handler for persistent connection...");
  else
    QV_INFO(kTarget, "Transcription handler started");
  for (;;) {
    auto next = co_await results.async_pop();
    if (!next) break;
    handle_transcription_result(deps, *next, kind);
  }
  if (kind == HandlerKind::Persistent)
    QV_INFO(kTarget, "Transcription handler for persistent connection ended");
  else
    QV_INFO(kTarget, "Transcription handler ended");
}

void transcription_handler_task(const boost::asio::any_io_executor& executor, TranscriptionHandlerDeps deps,
                                runtime::BoundedQueue<TranscriptionResult> results, HandlerKind kind) {
  boost::asio::co_spawn(executor, transcription_handler(std::move(deps), std::move(results), kind),
                        boost::asio::detached);
}

}  // namespace qv::session
