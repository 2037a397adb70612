#include "app/voice_input.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "audio/mic_switching.hpp"
#include "audio/processing_loop.hpp"
#include "commands/text_process_client.hpp"
#include "config/env_config.hpp"
#include "core/log/log.hpp"
#include "correction/app_correction_host.hpp"
#include "correction/correction_collector.hpp"
#include "correction/correction_report.hpp"
#include "correction/jieba_segmenter.hpp"
#include "session/recording_stop.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

// The collector with what it talks through, kept together so the whole can be
// left to the end of the process.
struct CorrectionParts {
  CorrectionParts(state::AppState& app, session::BlockingRunner run_blocking, platform::DesktopClock& clock,
                  desktop::FocusQueries& focus)
      : host(app, std::move(run_blocking)), collector(clock, focus, host, http, segmenter) {}
  correction::AppCorrectionHost host;
  correction::CurlHttpPoster http;
  correction::JiebaSegmenter segmenter;
  correction::CorrectionCollector collector;
};

VoiceInputOptions with_defaults(VoiceInputOptions o) {
  if (!o.websocket_url) o.websocket_url = [] { return config::websocket_url(); };
  if (!o.api_base_url) o.api_base_url = [] { return config::api_base_url(); };
  if (!o.load_model) o.load_model = audio::silero_model_loader();
  if (o.own_pid == 0) o.own_pid = static_cast<std::int32_t>(::getpid());
  if (!o.show_main_window) o.show_main_window = [] {};
  return o;
}

}  // namespace

VoiceInput::VoiceInput(state::AppState& app, runtime::Clock& clock, session::EventSink& events,
                       platform::AppNap& app_nap, session::OverlayPort& overlay, VoiceInputPlatform platform,
                       boost::asio::any_io_executor executor, session::BlockingRunner run_blocking,
                       VoiceInputOptions options)
    : app_(app),
      clock_(clock),
      events_(events),
      executor_(executor),
      options_(with_defaults(std::move(options))),
      controller_(app),
      method_(app),
      services_(platform.desktop, method_),
      desktop_(services_),
      streaming_(app, executor,
                 session::TranscriptionHandlerDeps{app, controller_, events,
                                                   [&app] {
                                                     auto c = app.streaming_client.get();
                                                     return c ? c->get_active_session_id() : std::nullopt;
                                                   },
                                                   {}}),
      time_(clock),
      audio_{platform.audio_input, platform.audio_time ? *platform.audio_time : time_},
      deps_{app,
            controller_,
            events,
            app_nap,
            clock,
            overlay,
            desktop_,
            streaming_,
            {},
            {},
            run_blocking,
            executor,
            options_.websocket_url,
            options_.own_pid,
            options_.api_base_url,
            [](const commands::TextProcessRequest& r) { return commands::call_text_process_api(r); },
            {}},
      shortcut_{app, events, {}, options_.show_main_window, {}, {}} {
  deps_.start_capture = [this](audio::CaptureInitRequest request, runtime::OneShot<audio::CaptureInitResult> slot) {
    join_finished_workers();
    auto t = audio::start_audio_capture_init(audio_, app_, std::move(request), slot);
    if (!t) {
      QV_ERROR(kTarget, "Failed to start audio capture init thread: {}", app_error_to_string(t.error()));
      slot.close();
      return;
    }
    adopt(std::move(*t));
  };
  deps_.start_processing = [this](audio::ChunkReceiver receiver, std::vector<audio::AudioChunk> prefetched,
                                  bool whisper) {
    audio::ProcessingLoopDeps loop{app_,
                                   clock_,
                                   events_,
                                   streaming_,
                                   audio::loop_recovery(audio_, events_, app_, whisper),
                                   [this](const std::string& message) {
                                     boost::asio::co_spawn(executor_,
                                                           session::abort_recording_on_mic_failure(deps_, message),
                                                           boost::asio::detached);
                                   },
                                   options_.load_model};
    auto t = audio::start_audio_processing(std::move(loop), whisper, std::move(receiver), std::move(prefetched));
    if (!t) {
      QV_ERROR(kTarget, "Failed to start audio processing thread: {}", app_error_to_string(t.error()));
      return;
    }
    adopt(std::move(*t));
  };
  if (options_.collect_corrections) {
    // Never freed: the collector's detached threads may outlive this object,
    // and it lives as long as the process anyway.
    auto* parts = new CorrectionParts(app, run_blocking, platform.desktop.clock, services_.focus);
    deps_.register_pending = [parts](std::optional<std::string> raw, std::string typed, std::int32_t pid,
                                     std::optional<std::string> before) {
      parts->collector.register_pending(std::move(raw), std::move(typed), pid, std::move(before));
    };
  }
  shortcut_.spawn = [this](std::function<boost::asio::awaitable<void>()> task) {
    boost::asio::co_spawn(executor_, std::move(task), boost::asio::detached);
  };
  shortcut_.start_recording = [this] { return session::start_recording(deps_, guards_); };
  shortcut_.stop_recording = [this] { return session::stop_recording(deps_, guards_); };
}

VoiceInput::~VoiceInput() {
  // The loops end when the recording does; the microphone goes with them.
  if (controller_.live_session()) controller_.end_live_session(session::EndReason::Aborted);
  app_.audio_capture.set(nullptr);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workers_mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void VoiceInput::on_global_shortcut(const platform::Shortcut& shortcut, platform::ShortcutState state) {
  session::on_global_shortcut(shortcut_, shortcut, state);
}

void VoiceInput::adopt(std::thread t) {
  std::lock_guard lock(workers_mutex_);
  workers_.push_back(std::move(t));
}

// Called when a new recording starts: the threads of earlier ones have ended
// or are ending (their recording is over), so the joins are short.
void VoiceInput::join_finished_workers() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(workers_mutex_);
    done.swap(workers_);
  }
  for (auto& t : done) t.join();
}

}  // namespace qv::app
