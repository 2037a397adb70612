// The update commands as the program serves them: the dispatcher's rows over
// the update service (the pool runs inline here).
#include "app/updates.hpp"
#include "commands/dispatcher.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/voice_rig.hpp"
#include "update_rig.hpp"

namespace qv::test {
namespace {

using platform::Json;

class UpdateCommandsTest : public UpdateRig {
 protected:
  void SetUp() override {
    platform::ShellConfig cfg;
    platform::WindowSpec main;
    main.label = "main";
    main.visible = false;
    platform::WindowSpec overlay = main;
    overlay.label = "overlay";
    cfg.windows = {main, overlay};
    platform::ShellHooks hooks;
    deps_.updates = app::update_ports(service_);
    hooks.on_page_request = [this](platform::Shell&, platform::PageRequest req, platform::PageReply reply) {
      commands::Call call{.name = req.command, .args = std::move(req.args), .window = req.window};
      if (!dispatcher_.invoke_handler(std::move(call), reply)) reply(std::unexpected("not a command"));
    };
    ASSERT_TRUE(shell_.start(cfg, std::move(hooks)));
  }

  // Sends the request and runs the shell's posted work until the reply comes
  // from there (bounded).
  std::optional<std::expected<Json, std::string>> request(const std::string& command, Json args = Json::object()) {
    return shell_.page_request_wait("main", command, std::move(args), std::chrono::seconds(5));
  }

  updater::UpdateService service_{deps()};
  platform::sim::SimShell shell_;
  runtime::VirtualClock clock_;
  runtime::IoRuntime runtime_{1};
  state::ManagedState managed_;
  RigEvents events_;
  commands::CommandDeps deps_{
      .shell = shell_,
      .managed = managed_,
      .events = events_,
      .clock = clock_,
      .executor = runtime_.executor(),
      .run_blocking = [](std::function<void()> f) { f(); },
  };
  commands::Dispatcher dispatcher_{deps_};
};

TEST_F(UpdateCommandsTest, CheckThenDownloadOverThePageChannel) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), {}, {}, ArchiveMode::ContentLength,
          "---\nupdate_policy: forced\n---\nMust have.");
  shell_.page_request("main", "check_for_update", Json::object());
  shell_.run_pending();
  ASSERT_TRUE(service_.pending_update());
  EXPECT_EQ(service_.pending_policy(), updater::UpdatePolicy::Forced);

  shell_.page_request("main", "download_and_install_update", {{"onEvent", {{"__qvChannel", 7}}}});
  shell_.run_pending();
  const auto& messages = shell_.sim_window("main")->channel_messages();
  ASSERT_GE(messages.size(), 3u);
  for (const auto& [id, m] : messages) EXPECT_EQ(id, 7);
  EXPECT_EQ(messages.front().second["event"], "Started");
  EXPECT_EQ(messages.back().second["event"], "Finished");
  EXPECT_EQ(installed_version(), "1.2.0\n");
  EXPECT_EQ(event_names(), std::vector<std::string>{"update_installed"});
}

TEST_F(UpdateCommandsTest, DownloadWithoutChannelIsRefusedAndKeepsTheUpdate) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  request("check_for_update");
  auto answer = request("download_and_install_update");
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(),
            "invalid args `onEvent` for command `download_and_install_update`: command download_and_install_update "
            "missing required key onEvent");
  EXPECT_TRUE(service_.pending_update());
  EXPECT_TRUE(install_untouched());
}

TEST_F(UpdateCommandsTest, DeviceIdRestartAndOtherCommands) {
  auto id = request("get_update_device_id");
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(**id, "0123456789abcdef");

  auto from_overlay = shell_.page_request("overlay", "restart_app", Json::object());
  ASSERT_TRUE(from_overlay && !*from_overlay);
  EXPECT_EQ(from_overlay->error(), "restart_app is only available to the main window");
  EXPECT_EQ(restarts_, 0);

  (void)request("restart_app");
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(log_.contains("[Updater] Restarting app to apply update..."));

  auto other = request("no_such_command");
  ASSERT_TRUE(other && !*other);
  EXPECT_EQ(other->error(), "not a command");
}

}  // namespace
}  // namespace qv::test
