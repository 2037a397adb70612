// The result handler of a streaming connection (one a recording opened, or the
// persistent one): drains the connection's result queue for as long as it is
// open (across recordings),
// folds each transcription into AppState's transcript buffers and, in the
// overlay's text modes, announces the updated transcript as `transcription`.
//
// Results of another service session or of a round that is not the live one
// never touch the buffers. Pushes of the service that travel on the same queue
// (busy notice, remote text, device prompt, cursor-context request) are never
// transcript text: they go to `route_push` (the connection's message router)
// or are dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "events/event_sink.hpp"
#include "runtime/bounded_queue.hpp"
#include "session/session_controller.hpp"
#include "session/transcription_result.hpp"
#include "state/app_state.hpp"

namespace qv::session {

struct TranscriptionHandlerDeps {
  state::AppState& app;
  const SessionController& controller;
  events::EventSink& events;
  // The service session id of the published client, read afresh per result;
  // none without a client or before authentication.
  std::function<std::optional<std::string>()> active_session_id;
  // Receives the service's pushes; may be empty.
  std::function<void(const TranscriptionResult&)> route_push;
};

enum class ResultOutcome {
  Emitted,           // applied and announced
  Suppressed,        // applied; status-only mode announces nothing
  StaleSession,      // another service session
  StaleRound,        // an earlier or discarded round
  OutsideLifecycle,  // the transcript update refused it
  Push,              // not a transcription: routed or dropped
};

// True for the asr_event_type values that carry a service push.
bool is_push_event(const std::optional<std::string>& asr_event_type);

// One result: logged, filtered by service session and round, applied to the
// transcript and announced in the text modes. The persistent connection's
// handler logs the transcript's length, never its text. Thread-safe as far as
// its dependencies are.
ResultOutcome handle_transcription_result(const TranscriptionHandlerDeps& deps, const TranscriptionResult& result,
                                          HandlerKind kind = HandlerKind::Recording);

// Runs until `results` is closed and drained.
boost::asio::awaitable<void> transcription_handler(TranscriptionHandlerDeps deps,
                                                   runtime::BoundedQueue<TranscriptionResult> results,
                                                   HandlerKind kind = HandlerKind::Recording);

// Starts transcription_handler detached on `executor`; the dependencies must
// outlive the queue.
void transcription_handler_task(const boost::asio::any_io_executor& executor, TranscriptionHandlerDeps deps,
                                runtime::BoundedQueue<TranscriptionResult> results,
                                HandlerKind kind = HandlerKind::Recording);

}  // namespace qv::session
