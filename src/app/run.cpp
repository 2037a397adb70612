#include "app/run.hpp"

#include <pthread.h>

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "app/command_host.hpp"
#include "app/handlers.hpp"
#include "app/input_triggers.hpp"
#include "app/overlay_page_window.hpp"
#include "app/page_requests.hpp"
#include "app/shell_event_sink.hpp"
#include "app/shell_overlay.hpp"
#include "app/updates.hpp"
#include "app/window_labels.hpp"
#include "build_config.hpp"
#include "config/env_config.hpp"
#include "config/service_urls.hpp"
#include "config/settings_file.hpp"
#include "config/settings_ops.hpp"
#include "context/app_context.hpp"
#include "core/log/log.hpp"
#include "platform/app_nap.hpp"
#include "platform/kv_store.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/real_clock.hpp"
#include "state/managed_state.hpp"
#include "updater/update_task.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";

struct ContextJob {
  std::optional<context::AppContext> context;
  std::string error;
};

void* context_creation_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = context::build_generated_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// The context is built on its own thread with an 8 MiB stack, as the start-up
// has always done; the main thread waits for it.
std::expected<context::AppContext, std::string> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_creation_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) return std::unexpected("the generated context failed during creation: " + job.error);
  return std::move(*job.context);
}

// The typing, mouse and touchpad monitors over the voice input's trigger
// machine and focus queries; their periodic work runs on the runtime.
std::unique_ptr<InputTriggers> make_input_triggers(state::AppState& app, runtime::Clock& clock,
                                                   events::EventSink& events, VoiceInput& voice,
                                                   platform::InputPorts ports, runtime::IoRuntime& runtime,
                                                   platform::AppNap& app_nap) {
  auto& focus = voice.desktop_services().focus;
  return std::make_unique<InputTriggers>(InputTriggersDeps{
      .app = app,
      .clock = clock,
      .events = events,
      .sink = voice.triggers(),
      .ports = ports,
      .queries = {[&focus] { return focus.get_frontmost_app_pid(); },
                  [&focus] { return focus.get_focused_element_position(); }},
      .post = [ex = runtime.executor()](std::function<void()> f) { boost::asio::post(ex, std::move(f)); },
      .run_blocking = [&runtime](std::function<void()> f) { runtime.run_blocking(std::move(f)); },
      .set_input_trigger_activity = [&app_nap](bool on) { app_nap.set_input_trigger_activity(on); },
  });
}

// The setup's monitor start points, unless the caller brings its own; a
// desktop without voice input starts none.
void monitor_start_points(SetupServices& sv, std::unique_ptr<InputTriggers>& monitors) {
  auto start = [&monitors](void (InputTriggers::*member)()) {
    return [&monitors, member] {
      if (monitors) ((*monitors).*member)();
    };
  };
  if (!sv.start_typing_monitor) sv.start_typing_monitor = start(&InputTriggers::start_typing_monitor);
  if (!sv.start_mouse_monitor) sv.start_mouse_monitor = start(&InputTriggers::start_mouse_monitor);
  if (!sv.start_touchpad_monitor) sv.start_touchpad_monitor = start(&InputTriggers::start_touchpad_monitor);
}

// The update service, its background task and, through the dispatcher, its
// page commands.
void wire_updates(platform::Shell& shell, const context::AppContext& ctx, RunOptions& options,
                  CommandHost* command_host, std::unique_ptr<updater::UpdateService>& updates,
                  runtime::IoRuntime& runtime, runtime::Clock& clock, events::EventSink& events,
                  const state::ManagedState& managed) {
  updates = make_update_service(ctx, options.paths, shell, events, managed);
  session::BlockingRunner run_blocking = [&runtime](std::function<void()> f) { runtime.run_blocking(std::move(f)); };
  if (!options.services.spawn_update_task) {
    options.services.spawn_update_task = [&runtime, &clock, &updates, run_blocking] {
      boost::asio::co_spawn(runtime.executor(), updater::run_update_task(*updates, clock, run_blocking),
                            boost::asio::detached);
    };
  }
  if (command_host) command_host->attach_updates(update_ports(*updates));
}

// The page services the context grants, with the pages' store and the
// caller's commands (taken from `options`).
PageServices page_services_for(const context::AppContext& ctx, platform::KvStore* store, RunOptions& options) {
  PageServices page_services;
  page_services.version = ctx.version;
  page_services.open_scope_hosts = ctx.open_scope_hosts;
  page_services.open_scope_mail = ctx.open_scope_mail;
  page_services.granted_windows = ctx.grant_windows;
  page_services.granted_operations = ctx.grant_operations;
  page_services.store = store;
  page_services.window_commands = ctx.window_commands;
  page_services.commands = std::move(options.commands);
  return page_services;
}

platform::ShellConfig shell_config_for(const context::AppContext& ctx, const RunOptions& options) {
  platform::ShellConfig config;
  config.application_id = std::string(build::kGtkApplicationId);
  config.deep_link_scheme = ctx.deep_link_scheme;
  config.windows = {ctx.main_window};
  config.automation_window = std::string(kMainWindow);
  config.assets = options.assets ? options.assets : [](std::string_view path) { return context::load_asset(path); };
  config.window_icon_png.assign(ctx.window_icon_png.begin(), ctx.window_icon_png.end());
  // The pages call the service's REST origins, the built-in one and the
  // environment's, and no other cross-origin address.
  config.cors_allowlist = config::cors_exempt_patterns(
      {std::string(build::kDefaultApiBaseUrl),
       options.voice.api_base_url ? options.voice.api_base_url() : config::api_base_url()});
  return config;
}

// The overlay's own-window operations, its panel and, for tests, its
// controller.
void serve_overlay(const context::AppContext& ctx, RunOptions& options, PageServices& page_services,
                   ShellOverlay& overlay, runtime::IoRuntime& runtime) {
  page_services.own_window_operations = ctx.grant_own_window;
  page_services.own_window = [&overlay, &runtime](platform::Shell& s, platform::PageRequest r, platform::PageReply reply) {
    serve_overlay_page_window(s, overlay, runtime.executor(), std::move(r), std::move(reply));
  };
  if (!options.services.convert_overlay_panel) {
    options.services.convert_overlay_panel = [&overlay](platform::Window& w) { overlay.prepare_panel(w); };
  }
  if (options.on_overlay_ready) options.on_overlay_ready(overlay);
}

// The pages' commands go to `command_host`, which is made after them.
std::function<void(platform::Shell&, platform::PageRequest, platform::PageReply)> commands_through(
    std::unique_ptr<CommandHost>& command_host) {
  return [&command_host](platform::Shell& s, platform::PageRequest r, platform::PageReply reply) {
    command_host->handle(s, std::move(r), std::move(reply));
  };
}

// At the end the connection is closed and the runtime stopped before the
// voice input goes (its tasks refer to it).
struct StopRuntimeFirst {
  runtime::IoRuntime& runtime;
  std::unique_ptr<VoiceInput>& voice;
  std::unique_ptr<InputTriggers>& monitors;
  std::unique_ptr<updater::UpdateService>& updates;
  ~StopRuntimeFirst() {
    monitors.reset();  // no gesture reaches the voice input from here on
    if (updates) updates->stop_transfers();  // the pool's threads are joined below
    if (voice) voice->close_connection(std::chrono::seconds(2));
    runtime.shutdown();
    voice.reset();
  }
};

// What run_with assembled, all living in its frame; the start points and
// hooks it hands out refer to these.
struct Assembly {
  platform::Shell& shell;
  RunOptions& options;
  const context::AppContext& ctx;
  runtime::IoRuntime& runtime;
  runtime::RealClock& clock;
  state::ManagedState& managed_state;
  std::optional<platform::AppNap>& app_nap;
  ShellEventSink& events;
  ShellOverlay& overlay;
  std::unique_ptr<CommandHost>& command_host;
  std::unique_ptr<VoiceInput>& voice;
  std::unique_ptr<InputTriggers>& monitors;
  std::unique_ptr<updater::UpdateService>& updates;
};

// The shared state with the settings, then the voice input, its trigger
// monitors and its commands, on a desktop that has what it needs.
void create_state_with_voice(const Assembly& a, const config::Settings& s) {
  auto st = std::make_shared<state::AppState>(a.clock);
  st->store_settings(s);
  // The saved output method holds from the start, not only after the next settings change.
  st->active_injection_method.set(s.injection_method);
  state::AppState& app = *st;
  a.managed_state.manage(std::move(st));
  RunOptions& options = a.options;
  if (!options.audio_input || !options.desktop || !a.app_nap) {
    QV_WARN(kTarget, "Voice input not available on this desktop");
    return;
  }
  auto vo = options.voice;
  if (!vo.show_main_window) vo.show_main_window = [&shell = a.shell] { shell.post([&shell] { show_main(shell); }); };
  a.voice = std::make_unique<VoiceInput>(
      app, a.clock, a.events, *a.app_nap, a.overlay, VoiceInputPlatform{*options.audio_input, *options.desktop},
      a.runtime.executor(), [&runtime = a.runtime](std::function<void()> f) { runtime.run_blocking(std::move(f)); },
      std::move(vo));
  a.overlay.attach_desktop(&a.voice->desktop_port());
  a.monitors = make_input_triggers(app, a.clock, a.events, *a.voice, options.input, a.runtime, *a.app_nap);
  if (a.command_host) {
    a.command_host->attach_voice(*a.voice, *options.audio_input, *a.app_nap, options.desktop->accessibility);
    a.command_host->attach_touch_probe(options.input.touch);
  }
  if (options.on_voice_ready) options.on_voice_ready(app, *a.voice);
}

// The setup's start points the caller left empty.
void default_start_points(const Assembly& a) {
  SetupServices& services = a.options.services;
  if (!services.create_state) services.create_state = [a](const config::Settings& s) { create_state_with_voice(a, s); };
  // The manager waits for a sign-in token and connects once one is there.
  if (!services.spawn_connection_manager) {
    services.spawn_connection_manager = [&voice = a.voice] {
      if (voice) voice->start_connection_manager();
    };
  }
  monitor_start_points(services, a.monitors);
  wire_updates(a.shell, a.ctx, a.options, a.command_host.get(), a.updates, a.runtime, a.clock, a.events,
               a.managed_state);
  if (!services.set_input_trigger_activity && a.app_nap) {
    services.set_input_trigger_activity = [&app_nap = a.app_nap](bool on) { app_nap->set_input_trigger_activity(on); };
  }
}

// The caller's tray icon replaces the context's; `icon_override` holds it.
void override_tray_icon(const RunOptions& options, SetupInput& input, std::vector<std::uint8_t>& icon_override) {
  if (!options.tray_icon_png) return;
  icon_override = *options.tray_icon_png;
  input.tray_icon_png = icon_override;
}

platform::ShellHooks shell_hooks(const SetupInput& input, RunOptions& options, std::unique_ptr<VoiceInput>& voice,
                                 const PageServices& page_services) {
  platform::ShellHooks hooks;
  hooks.setup = [&input, &options](platform::Shell& s) -> platform::Status {
    auto r = setup_app(s, input, options.services);
    if (!r) QV_ERROR(kTarget, "error while running Quillvox: {}", r.error());
    return r;
  };
  hooks.on_window_event = on_window_event;
  hooks.on_second_instance = on_second_instance;
  hooks.on_shortcut = [&voice](const platform::Shortcut& s, platform::ShortcutState state) {
    if (voice) {
      voice->on_global_shortcut(s, state);
    } else {
      QV_DEBUG(kTarget, "Global shortcut event: {} {}", s.describe(),
               state == platform::ShortcutState::Pressed ? "Pressed" : "Released");
    }
  };
  hooks.on_page_request = [&page_services](platform::Shell& s, platform::PageRequest req, platform::PageReply reply) {
    on_page_request(s, page_services, std::move(req), std::move(reply));
  };
  return hooks;
}

}  // namespace

int run_with(platform::Shell& shell, RunOptions options) {
  config::Settings settings =
      options.load_settings ? options.load_settings(options.paths) : config::load_settings(options.paths);
  std::optional<std::string> hotkey = config::keyboard_trigger_hotkey(settings);
  auto ctx = build_context_on_thread();
  if (!ctx) {
    QV_ERROR(kTarget, "{}", ctx.error());
    return 1;
  }
  // Plugins (single instance, shell open, global shortcuts, store, deep
  // links, process control) are facilities of the shell; their handlers:
  auto store = std::make_shared<platform::KvStore>(options.paths.app_data_dir());
  PageServices page_services = page_services_for(*ctx, store.get(), options);
  platform::ShellConfig config = shell_config_for(*ctx, options);

  // The shared state, the voice input and the trigger activity, unless the
  // caller brings its own state. The runtime itself goes last, as waits still
  // pending in the state post to it.
  runtime::IoRuntime runtime;
  runtime::RealClock clock;
  state::ManagedState managed_state;
  std::optional<platform::AppNap> app_nap;
  if (options.power) app_nap.emplace(*options.power);
  ShellEventSink events(shell);
  ShellOverlay overlay(shell, clock);
  serve_overlay(*ctx, options, page_services, overlay, runtime);
  // The commands' tasks run on the runtime, which is stopped before this goes.
  std::unique_ptr<CommandHost> command_host;
  if (!page_services.commands) {
    command_host = std::make_unique<CommandHost>(CommandHostInput{
        .shell = shell, .managed = managed_state, .events = events, .clock = clock, .runtime = runtime,
        .overlay = overlay, .paths = options.paths, .websocket_url = options.voice.websocket_url,
        .api_base_url = options.voice.api_base_url});
    page_services.commands = commands_through(command_host);
  }
  std::unique_ptr<VoiceInput> voice;
  std::unique_ptr<InputTriggers> monitors;
  std::unique_ptr<updater::UpdateService> updates;  // its task and pool work end with the runtime
  StopRuntimeFirst stop_runtime_first{runtime, voice, monitors, updates};
  default_start_points({shell, options, *ctx, runtime, clock, managed_state, app_nap, events, overlay, command_host,
                        voice, monitors, updates});

  SetupInput input{settings, hotkey, ctx->tray_icon_png};
  std::vector<std::uint8_t> icon_override;
  override_tray_icon(options, input, icon_override);
  // Run the loop until the application exits.
  return shell.run(config, shell_hooks(input, options, voice, page_services));
}

int run(std::unique_ptr<platform::Shell> shell) {
  if (!shell) return 1;
  RunOptions options;
  options.paths = env::Paths::from_process();
  // Start points left empty until their subsystems exist: the updater
  // plugin. Without input monitors the typing, mouse and touchpad monitors
  // stay off.
  return run_with(*shell, std::move(options));
}

}  // namespace qv::app
