#include "app/updates.hpp"
#include "platform/sim/sim_shell.hpp"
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
    hooks.on_page_request = [this](platform::Shell& s, platform::PageRequest req, platform::PageReply reply) {
      const auto inline_pool = [](std::function<void()> f) { f(); };
      if (!app::serve_update_command(s, service_, inline_pool, req, reply)) reply(std::unexpected("not an update command"));
    };
    ASSERT_TRUE(shell_.start(cfg, std::move(hooks)));
  }

  // Sends the request and runs the shell's posted work (the reply comes from there).
  std::optional<std::expected<Json, std::string>> request(const std::string& command, Json args = Json::object()) {
    auto answer = shell_.page_request("main", command, std::move(args));
    shell_.run_pending();
    return answer;
  }

  updater::UpdateService service_{deps()};
  platform::sim::SimShell shell_;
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
  EXPECT_EQ(answer->error(), "invalid args `onEvent` for command `download_and_install_update`");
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

  auto restart = request("restart_app");
  EXPECT_FALSE(restart) << "restart_app never answers";
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(log_.contains("[Updater] Restarting app to apply update..."));

  auto other = request("get_settings");
  ASSERT_TRUE(other && !*other);
  EXPECT_EQ(other->error(), "not an update command");
}

}  // namespace
}  // namespace qv::test
