// The update commands: the check, the download and install (its messages go
// to the calling page's channel), the restart and the device id. The work is
// the updater's; these bodies only read the arguments and answer.
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"

namespace qv::commands::body {
namespace {

// Only the main window offers the restart; no other page may end the program.
constexpr std::string_view kRestartWindow = "main";

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The page's channel object {"__qvChannel": id}.
ArgResult<std::int64_t> channel_arg(const Call& call, std::string_view key) {
  ArgReader reader(call);
  auto v = reader.value(key);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object() || !v->contains("__qvChannel") || !(*v)["__qvChannel"].is_number_integer())
    return std::unexpected(reader.invalid(key, "expected a channel"));
  return (*v)["__qvChannel"].get<std::int64_t>();
}

}  // namespace

CommandResult check_for_update(CommandDeps& d, const Call&) {
  if (!d.updates.check_for_update) return fail(kNotAvailable);
  auto info = d.updates.check_for_update();
  if (!info) return std::unexpected(info.error());
  return std::move(*info);
}

CommandResult download_and_install_update(CommandDeps& d, const Call& call) {
  const auto channel = channel_arg(call, "onEvent");
  if (!channel) return std::unexpected(channel.error());
  if (!d.updates.download_and_install) return fail(kNotAvailable);
  auto send = [&shell = d.shell, window = call.window, id = *channel](const nlohmann::ordered_json& m) {
    shell.post([&shell, window, id, message = platform::Json::parse(m.dump())] {
      if (auto* w = shell.window(window)) w->send_channel(id, message);
    });
  };
  auto done = d.updates.download_and_install(std::move(send));
  if (!done) return std::unexpected(done.error());
  return Answer(nullptr);
}

CommandResult restart_app(CommandDeps& d, const Call& call) {
  if (call.window != kRestartWindow) return fail("restart_app is only available to the main window");
  if (!d.updates.restart) return fail(kNotAvailable);
  d.updates.restart();
  return Answer(nullptr);
}

CommandResult get_update_device_id(CommandDeps& d, const Call&) {
  if (!d.updates.device_id) return fail(kNotAvailable);
  return Answer(d.updates.device_id());
}

}  // namespace qv::commands::body
