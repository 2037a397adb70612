#include "auth/callback_delivery.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_shell.hpp"

namespace qv::auth {
namespace {

platform::WindowSpec hidden(std::string label) {
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.visible = false;
  return spec;
}

TEST(CallbackDelivery, EveryPageGetsThePayloadTextAndTheMainWindowComesForward) {
  platform::sim::SimShell shell;
  platform::ShellConfig cfg;
  cfg.windows = {hidden("main"), hidden("overlay")};
  ASSERT_TRUE(shell.start(cfg, {}));
  auto deliver = deliver_to_main_window(shell);
  const std::string payload = R"({"token":"a.b.c","refreshToken":null})";
  deliver(payload);
  EXPECT_FALSE(shell.sim_window("main")->is_visible()) << "window work waits for the main thread";
  shell.run_pending();
  for (const char* label : {"main", "overlay"}) {
    ASSERT_EQ(shell.sim_window(label)->events().size(), 1u) << label;
    EXPECT_EQ(shell.sim_window(label)->events()[0], (std::pair<std::string, platform::Json>{"auth_callback", payload}));
  }
  EXPECT_TRUE(shell.sim_window("main")->is_visible());
  EXPECT_TRUE(shell.sim_window("main")->focused());
  EXPECT_FALSE(shell.sim_window("overlay")->is_visible());
}

}  // namespace
}  // namespace qv::auth
