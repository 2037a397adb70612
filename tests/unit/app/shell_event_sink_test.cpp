#include "app/shell_event_sink.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "platform/sim/sim_shell.hpp"

namespace qv::app {
namespace {

TEST(ShellEventSink, EventsFromAnyThreadReachEveryPageOnTheMainThread) {
  platform::sim::SimShell shell;
  platform::ShellConfig cfg;
  cfg.windows = {testing_helpers::hidden_window("main"), testing_helpers::hidden_window("overlay")};
  ASSERT_TRUE(shell.start(cfg, {}));
  ShellEventSink sink(shell);
  std::thread t([&] { sink.emit("recording_started", nlohmann::ordered_json{{"session_id", "s1"}}); });
  t.join();
  sink.emit("recording_stopped", nullptr);
  // Nothing is delivered until the main thread runs its tasks.
  EXPECT_TRUE(shell.sim_window("main")->events().empty());
  shell.run_pending();
  for (const char* label : {"main", "overlay"}) {
    const auto& ev = shell.sim_window(label)->events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].first, "recording_started");
    EXPECT_EQ(ev[0].second, (platform::Json{{"session_id", "s1"}}));
    EXPECT_EQ(ev[1].first, "recording_stopped");
    EXPECT_TRUE(ev[1].second.is_null());
  }
}

}  // namespace
}  // namespace qv::app
