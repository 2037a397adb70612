#include "app/command_host.hpp"

#include <fmt/format.h>

#include "build_config.hpp"
#include "config/env_config.hpp"

namespace qv::app {
namespace {

boost::asio::awaitable<commands::CommandResult> selected_text(VoiceInput& voice, std::string action) {
  auto r = co_await voice.process_selected_text(std::move(action));
  if (!r) co_return std::unexpected(r.error());
  co_return commands::Answer(*r);
}

}  // namespace

CommandHost::CommandHost(CommandHostInput in) : overlay_(in.overlay) {
  runtime::IoRuntime& rt = in.runtime;
  deps_.reset(new commands::CommandDeps{
      .shell = in.shell,
      .managed = in.managed,
      .events = in.events,
      .clock = in.clock,
      .executor = rt.executor(),
      .run_blocking = [&rt](std::function<void()> f) { rt.run_blocking(std::move(f)); },
      .paths = in.paths,
      .websocket_url = in.websocket_url ? in.websocket_url : [] { return config::websocket_url(); },
      .api_base_url = in.api_base_url ? in.api_base_url : [] { return config::api_base_url(); },
      .built_in_api_base_url = std::string(build::kDefaultApiBaseUrl),
      .test_connection_options = in.test_connection_options,
      .overlay = &overlay_,
  });
  dispatcher_ = std::make_unique<commands::Dispatcher>(*deps_);
}

void CommandHost::attach_voice(VoiceInput& voice, platform::AudioInput& microphones, platform::AppNap& app_nap,
                               platform::Accessibility& accessibility) {
  auto& services = voice.desktop_services();
  deps_->set_input_trigger_activity = [&app_nap](bool on) { app_nap.set_input_trigger_activity(on); };
  deps_->process_selected_text = [&voice](std::string action) { return selected_text(voice, std::move(action)); };
  deps_->voice = commands::VoicePorts{
      .start_recording = [&voice] { return voice.start_recording(); },
      .stop_recording = [&voice] { return voice.stop_recording(); },
      .end_live_session = [&voice] { return voice.end_live_session(); },
      .streaming = &voice.streaming(),
      .start_connection_manager = [&voice] { return voice.start_connection_manager(); },
      .list_input_devices = [&microphones] { return audio::list_input_devices(microphones); },
      .inject_text =
          [&services](std::string_view text) {
            // One typing at a time: a recording or a pushed text may be typing too.
            std::lock_guard typing(services.injection_lock);
            return services.injector.inject_text(text);
          },
      .caret_position = [&services] { return services.focus.get_focused_element_position(); },
      .accessibility_trusted = [&accessibility] { return accessibility.is_trusted(); },
  };
}

void CommandHost::attach_touch_probe(platform::TouchSource* touch) {
  if (touch != nullptr) deps_->voice.touchpad_probe = [touch] { return touch->probe(); };
}

void CommandHost::handle(platform::Shell&, platform::PageRequest request, platform::PageReply reply) {
  commands::Call call{.name = request.command, .args = std::move(request.args), .window = request.window};
  if (dispatcher_->invoke_handler(std::move(call), reply)) return;
  reply(std::unexpected(fmt::format("Command {} not found", request.command)));
}

}  // namespace qv::app
