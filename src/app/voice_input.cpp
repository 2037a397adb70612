#include "app/voice_input.hpp"

#include <unistd.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "audio/mic_switching.hpp"
#include "audio/processing_loop.hpp"
#include "config/env_config.hpp"
#include "core/log/log.hpp"
#include "correction/app_correction_host.hpp"
#include "correction/correction_collector.hpp"
#include "correction/correction_report.hpp"
#include "correction/jieba_segmenter.hpp"
#include "rest/text_process_client.hpp"
#include "session/recording_stop.hpp"
#include "session/service_busy.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

// Completion of a recording task: an exception that escapes it is logged (the
// guards it held are scope-bound and already free) instead of vanishing.
auto log_escape(std::string_view what) {
  return [what](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      QV_ERROR(kTarget, "{} ended by an exception: {}", what, x.what());
    } catch (...) {
      QV_ERROR(kTarget, "{} ended by an unknown exception", what);
    }
  };
}

}  // namespace

// The collector with what it talks through. Its focus queries are its own:
// its threads may still be reading when the rest of the voice input goes.
struct VoiceInput::CorrectionParts {
  CorrectionParts(state::AppState& app, session::BlockingRunner run_blocking, const platform::DesktopPorts& ports)
      : host(app, std::move(run_blocking)), focus(ports), collector(ports.clock, focus, host, http, segmenter) {}
  correction::AppCorrectionHost host;
  desktop::FocusQueries focus;
  correction::CurlHttpPoster http;
  correction::JiebaSegmenter segmenter;
  correction::CorrectionCollector collector;
};

namespace {

VoiceInputOptions with_defaults(VoiceInputOptions o) {
  if (!o.websocket_url) o.websocket_url = [] { return config::websocket_url(); };
  if (!o.api_base_url) o.api_base_url = [] { return config::api_base_url(); };
  if (!o.load_model) o.load_model = audio::silero_model_loader();
  if (o.own_pid == 0) o.own_pid = static_cast<std::int32_t>(::getpid());
  if (!o.show_main_window) o.show_main_window = [] {};
  return o;
}

session::TranscriptionHandlerDeps transcription_deps(state::AppState& app, session::SessionController& controller,
                                                     events::EventSink& events) {
  return session::TranscriptionHandlerDeps{app, controller, events,
                                           [&app] {
                                             auto c = app.streaming_client.get();
                                             return c ? c->get_active_session_id() : std::nullopt;
                                           },
                                           {}};
}

}  // namespace

VoiceInput::VoiceInput(state::AppState& app, runtime::Clock& clock, events::EventSink& events,
                       platform::AppNap& app_nap, session::OverlayPort& overlay, VoiceInputPlatform platform,
                       boost::asio::any_io_executor executor, session::BlockingRunner run_blocking,
                       VoiceInputOptions options)
    : app_(app),
      clock_(clock),
      events_(events),
      executor_(executor),
      options_(with_defaults(std::move(options))),
      controller_(app),
      router_(std::make_shared<protocol::MessageRouter>()),
      method_(app),
      services_(platform.desktop, method_),
      desktop_(services_, run_blocking),
      streaming_(app, executor, transcription_deps(app, controller_, events), router_),
      time_(clock),
      audio_{platform.audio_input, platform.audio_time ? *platform.audio_time : time_},
      run_blocking_(run_blocking),
      deps_(recording_deps(app_nap, overlay)),
      shortcut_{app, events, {}, options_.show_main_window, {}, {}} {
  wire_audio_threads();
  if (options_.collect_corrections) add_correction_collector(platform.desktop);
  attach_service_pushes(platform.desktop);
  manager_deps_ = make_manager_deps();
  wire_recording_tasks();
  selected_text_ = make_selected_text_actions(platform.desktop.keys);
  triggers_ = make_trigger_machine();
}

// Called while the members are built: reads only those declared above deps_.
session::RecordingDeps VoiceInput::recording_deps(platform::AppNap& app_nap, session::OverlayPort& overlay) {
  return session::RecordingDeps{
      app_,
      controller_,
      events_,
      app_nap,
      clock_,
      overlay,
      desktop_,
      streaming_,
      {},
      {},
      run_blocking_,
      executor_,
      options_.websocket_url,
      options_.own_pid,
      options_.api_base_url,
      [](const rest::TextProcessRequest& r) { return rest::call_text_process_api(r); },
      {}};
}

void VoiceInput::wire_audio_threads() {
  deps_.start_capture = [this](audio::CaptureInitRequest request, runtime::OneShot<audio::CaptureInitResult> slot) {
    retire_workers();
    auto t = audio::start_audio_capture_init(audio_, app_, std::move(request), slot);
    if (!t) {
      QV_ERROR(kTarget, "Failed to start audio capture init thread: {}", app_error_to_string(t.error()));
      slot.close();
      return;
    }
    adopt(std::move(*t));
  };
  // Runs on the runtime right after the start checked its session is live.
  deps_.start_processing = [this](audio::ChunkReceiver receiver, std::vector<audio::AudioChunk> prefetched,
                                  bool whisper) {
    const auto session = controller_.live_session();
    if (!session) return;
    audio::ProcessingLoopDeps loop{app_,
                                   clock_,
                                   events_,
                                   streaming_,
                                   audio::loop_recovery(audio_, events_, app_, whisper),
                                   [this, session = *session](const std::string& message) {
                                     boost::asio::co_spawn(
                                         executor_, session::abort_recording_on_mic_failure(deps_, message, session),
                                         log_escape("Microphone-failure abort"));
                                   },
                                   options_.load_model,
                                   [this, session = *session] { return controller_.is_recording(session); }};
    auto t = audio::start_audio_processing(std::move(loop), whisper, std::move(receiver), std::move(prefetched));
    if (!t) {
      QV_ERROR(kTarget, "Failed to start audio processing thread: {}", app_error_to_string(t.error()));
      return;
    }
    adopt(std::move(*t));
  };
}

void VoiceInput::add_correction_collector(const platform::DesktopPorts& desktop) {
  corrections_ = std::make_unique<CorrectionParts>(app_, run_blocking_, desktop);
  deps_.register_pending = [parts = corrections_.get()](std::optional<std::string> raw, std::string typed,
                                                        std::int32_t pid, std::optional<std::string> before) {
    parts->collector.register_pending(std::move(raw), std::move(typed), pid, std::move(before));
  };
}

// Pushed text types under the same lock as dictated text, so the two never interleave.
void VoiceInput::attach_service_pushes(const platform::DesktopPorts& desktop) {
  pushes_ = std::make_shared<connection::ServicePushes>(connection::PushDeps{
      .app = app_,
      .events = events_,
      .focus = services_.focus,
      .injector = services_.injector,
      .clock = desktop.clock,
      .injection_lock = services_.injection_lock,
      .run_blocking = run_blocking_,
      .register_pending = deps_.register_pending});
  pushes_->attach(*router_);
}

std::shared_ptr<connection::ConnectionManagerDeps> VoiceInput::make_manager_deps() {
  return std::make_shared<connection::ConnectionManagerDeps>(connection::ConnectionManagerDeps{
      .app = app_,
      .events = events_,
      .clock = clock_,
      .executor = executor_,
      .streaming = streaming_,
      .websocket_url = options_.websocket_url,
  });
}

// The shortcut's recording tasks and the service's busy notice.
void VoiceInput::wire_recording_tasks() {
  shortcut_.spawn = [this](std::function<boost::asio::awaitable<void>()> task) {
    boost::asio::co_spawn(executor_, std::move(task), log_escape("Recording task"));
  };
  router_->set_handler(protocol::Route::ServiceBusy,
                       [this](const protocol::WebSocketClient&, protocol::TranscriptionResult notice) {
                         session::handle_service_busy(deps_, notice);
                       });
  shortcut_.start_recording = [this] { return session::start_recording(deps_, guards_); };
  shortcut_.stop_recording = [this] { return session::stop_recording(deps_, guards_); };
}

std::unique_ptr<commands::SelectedTextActions> VoiceInput::make_selected_text_actions(platform::KeySynth& keys) {
  return std::make_unique<commands::SelectedTextActions>(commands::SelectedTextDeps{
      .app = app_,
      .events = events_,
      .clock = clock_,
      .run_blocking = run_blocking_,
      .clipboard = services_.clipboard,
      .focus = services_.focus,
      .keys = keys,
      .api_base_url = options_.api_base_url,
      .call_text_process_api = deps_.call_text_process_api,
      .start_recording = shortcut_.start_recording,
      .stop_recording = shortcut_.stop_recording});
}

std::unique_ptr<session::TriggerMachine> VoiceInput::make_trigger_machine() {
  return std::make_unique<session::TriggerMachine>(session::TriggerMachineDeps{
      .app = app_,
      .controller = controller_,
      .events = events_,
      .clock = clock_,
      .executor = executor_,
      .ops = trigger_ops()});
}

session::TriggerOps VoiceInput::trigger_ops() {
  return session::TriggerOps{
      .start = [this](session::SessionId s) { return session::start_recording(deps_, guards_, s); },
      .stop = [this](session::SessionId s) -> boost::asio::awaitable<void> {
        (void)co_await session::stop_recording(deps_, guards_, s);
      },
      .discard = [this](session::SessionId s) { return session::discard_recording(deps_, s); },
      .show_main_window = options_.show_main_window};
}

VoiceInput::~VoiceInput() {
  // A connection that outlives this object must not reach it.
  for (auto route : {protocol::Route::ServiceBusy, protocol::Route::TextDelivery,
                     protocol::Route::DeviceRememberPrompt, protocol::Route::CursorContextRequest}) {
    router_->set_handler(route, {});
  }
  // The loops end when their recording does.
  if (controller_.end_live_session(session::EndReason::Aborted)) deps_.app_nap.enable_app_nap();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(workers_mutex_);
    threads.swap(retired_);
    for (auto& t : workers_) threads.push_back(std::move(t));
    workers_.clear();
  }
  for (auto& t : threads) t.join();
  // Released only now: a capture thread finishing last may have published one.
  app_.audio_capture.set(nullptr);
  if (corrections_) {
    corrections_->collector.stop();
    // Its observer checks once per cycle; one still busy keeps the parts.
    if (!corrections_->host.wait_idle(std::chrono::seconds(2))) {
      QV_WARN(kTarget, "[correction] threads still running at shutdown; leaving them their state");
      (void)corrections_.release();
    }
  }
}

void VoiceInput::on_global_shortcut(const platform::Shortcut& shortcut, platform::ShortcutState state) {
  session::on_global_shortcut(shortcut_, shortcut, state);
}

void VoiceInput::spawn_selected_text(std::string action, std::function<void(commands::SelectedTextAnswer)> done) {
  // Answers once: with the result, or from the guard when the task ends without one.
  struct Answer {
    std::function<void(commands::SelectedTextAnswer)> done;
    ~Answer() {
      if (done) done(std::unexpected(std::string("Selected-text action did not finish")));
    }
    void operator()(commands::SelectedTextAnswer a) { std::exchange(done, nullptr)(std::move(a)); }
  };
  auto answer = std::make_shared<Answer>();
  answer->done = std::move(done);
  boost::asio::co_spawn(
      executor_,
      [this, action = std::move(action), answer]() -> boost::asio::awaitable<void> {
        auto result = co_await selected_text_->process_selected_text(action);
        (*answer)(std::move(result));
      },
      log_escape("Selected-text action"));
}

bool VoiceInput::start_connection_manager() {
  return connection::spawn_connection_manager(manager_deps_);
}

boost::asio::awaitable<std::expected<void, std::string>> VoiceInput::start_recording() {
  return session::start_recording(deps_, guards_);
}

boost::asio::awaitable<std::string> VoiceInput::stop_recording() { return session::stop_recording(deps_, guards_); }

bool VoiceInput::end_live_session() {
  if (!controller_.end_live_session(session::EndReason::Reset)) return false;
  // The round ends with the session: no more audio for it, and its network
  // probe stops.
  if (auto client = app_.streaming_client.get()) streaming_.stop_audio_sending(*client);
  deps_.app_nap.enable_app_nap();
  return true;
}

void VoiceInput::close_connection(std::chrono::milliseconds limit) {
  auto client = app_.streaming_client.take();
  if (!client) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  boost::asio::co_spawn(
      executor_,
      [this, client = std::move(*client), done]() -> boost::asio::awaitable<void> {
        co_await streaming_.disconnect(client);
        done->set_value();
      },
      boost::asio::detached);
  (void)finished.wait_for(limit);
}

void VoiceInput::adopt(std::thread t) {
  std::lock_guard lock(workers_mutex_);
  workers_.push_back(std::move(t));
}

void VoiceInput::retire_workers() {
  {
    std::lock_guard lock(workers_mutex_);
    for (auto& t : workers_) retired_.push_back(std::move(t));
    workers_.clear();
    if (retired_.empty()) return;
  }
  // The threads stay in retired_ until the job takes them, so a job that
  // never runs (the runtime stopping) leaves them to the destructor.
  run_blocking_([this] {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(workers_mutex_);
      threads.swap(retired_);
    }
    for (auto& t : threads) t.join();
  });
}

}  // namespace qv::app
