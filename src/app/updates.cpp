#include "app/updates.hpp"

#include <filesystem>

#include "app/window_labels.hpp"
#include "config/env_config.hpp"
#include "core/log/log.hpp"
#include "updater/build_updater.hpp"
#include "updater/device_id.hpp"
#include "updater/install_key.hpp"
#include "updater/installer.hpp"

namespace qv::app {
namespace {

using Json = platform::Json;
constexpr std::string_view kTarget = "murmelin_lib::updater";

std::string updater_setting(const context::AppContext& ctx, const char* pointer) {
  const auto& plugins = ctx.plugins;
  const Json::json_pointer p(pointer);
  if (!plugins.contains(p) || !plugins.at(p).is_string()) return {};
  return plugins.at(p).get<std::string>();
}

std::filesystem::path running_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// The channel id the page passed as {"__qvChannel": id}.
std::optional<std::int64_t> channel_id(const Json& args) {
  if (!args.is_object() || !args.contains("onEvent")) return std::nullopt;
  const auto& ch = args["onEvent"];
  if (!ch.is_object() || !ch.contains("__qvChannel") || !ch["__qvChannel"].is_number_integer()) return std::nullopt;
  return ch["__qvChannel"].get<std::int64_t>();
}

// Runs `work` on the pool and hands its answer to `reply` on the main thread.
void answer_later(platform::Shell& shell, const BlockingRunner& run_blocking, platform::PageReply reply,
                  std::function<std::expected<Json, std::string>()> work) {
  run_blocking([&shell, reply = std::move(reply), work = std::move(work)]() mutable {
    auto answer = work();
    shell.post([reply = std::move(reply), answer = std::move(answer)]() mutable { reply(std::move(answer)); });
  });
}

// Read on every check: the key file arrives and changes with the installed tree.
std::string installed_or_built_in_key(const updater::UpdaterSetup& setup) {
  auto key = updater::update_key(setup.public_key, setup.install_dir);
  if (key) return *key;
  // A copy outside an install folder cannot install anyway; it says so itself.
  std::error_code ec;
  if (std::filesystem::exists(setup.install_dir, ec)) QV_WARN(kTarget, "[Updater] {}", key.error());
  return {};
}

}  // namespace

std::unique_ptr<updater::UpdateService> make_update_service(const context::AppContext& ctx,
                                                            const platform::Paths& paths, platform::Shell& shell,
                                                            session::EventSink& events,
                                                            const state::ManagedState& managed) {
  const std::filesystem::path home = paths.home.value_or(std::filesystem::path("/nonexistent"));
  updater::UpdateServiceDeps d;
  updater::UpdaterSetup setup{.configured_endpoint = updater_setting(ctx, "/updater/endpoints/0"),
                              .public_key = updater_setting(ctx, "/updater/pubkey"),
                              .current_version = ctx.version,
                              .install_dir = updater::default_install_dir(home),
                              .self_exe = running_program(),
                              .cancel = d.cancel};
  d.current_version = ctx.version;
  d.build_updater = [setup]() -> std::expected<updater::Updater, std::string> {
    updater::UpdaterSetup s = setup;
    s.public_key = installed_or_built_in_key(setup);
    return updater::build_updater(s, config::process_env_config(), updater::compute_device_id());
  };
  d.api_base_url = [] { return config::api_base_url(); };
  d.auto_check_update = [&managed] {
    return !managed.is_managed() || managed.state().read_settings().auto_check_update;
  };
  d.emit_all = [&events](std::string_view name, const nlohmann::json& payload) {
    events.emit(name, nlohmann::ordered_json(payload));
  };
  d.restart = [&shell] { shell.restart(); };
  d.device_id = [] { return updater::compute_device_id(); };
  return std::make_unique<updater::UpdateService>(std::move(d));
}

bool serve_update_command(platform::Shell& shell, updater::UpdateService& service, const BlockingRunner& run_blocking,
                          platform::PageRequest& req, platform::PageReply& reply) {
  const std::string& name = req.command;
  if (name == "get_update_device_id") {
    reply(Json(service.get_update_device_id()));
  } else if (name == "restart_app") {
    // Only the main window offers the restart; no other page may end the program.
    if (req.window != kMainWindow) {
      reply(std::unexpected(std::string("restart_app is only available to the main window")));
      return true;
    }
    service.restart_app();
  } else if (name == "check_for_update") {
    answer_later(shell, run_blocking, std::move(reply), [&service]() -> std::expected<Json, std::string> {
      auto info = service.check_for_update();
      if (!info) return std::unexpected(info.error());
      return Json::parse(info->dump());
    });
  } else if (name == "download_and_install_update") {
    const auto channel = channel_id(req.args);
    if (!channel) {
      reply(std::unexpected(std::string("invalid args `onEvent` for command `download_and_install_update`")));
      return true;
    }
    auto send = [&shell, window = req.window, id = *channel](const nlohmann::ordered_json& m) {
      shell.post([&shell, window, id, message = Json::parse(m.dump())] {
        if (auto* w = shell.window(window)) w->send_channel(id, message);
      });
    };
    answer_later(shell, run_blocking, std::move(reply), [&service, send]() -> std::expected<Json, std::string> {
      auto done = service.download_and_install_update(send);
      if (!done) return std::unexpected(done.error());
      return Json(nullptr);
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::app
