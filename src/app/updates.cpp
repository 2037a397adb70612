#include "app/updates.hpp"

#include <filesystem>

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
                                                            const env::Paths& paths, platform::Shell& shell,
                                                            events::EventSink& events,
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

commands::UpdatePorts update_ports(updater::UpdateService& service) {
  return commands::UpdatePorts{
      .check_for_update = [&service] { return service.check_for_update(); },
      .download_and_install = [&service](std::function<void(const nlohmann::ordered_json&)> send) {
        return service.download_and_install_update(std::move(send));
      },
      .restart = [&service] { service.restart_app(); },
      .device_id = [&service] { return service.get_update_device_id(); },
  };
}

}  // namespace qv::app
