#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "runtime/io_runtime.hpp"
#include "runtime/virtual_clock.hpp"
#include "update_rig.hpp"
#include "updater/update_task.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = std::chrono::seconds(10);  // bound on real waits for the loopback peers

class UpdateTaskTest : public UpdateRig {
 protected:
  ~UpdateTaskTest() override { runtime_.shutdown(); }

  void start_task() {
    boost::asio::co_spawn(runtime_.executor(),
                          updater::run_update_task(service_, clock_,
                                                   [this](std::function<void()> f) { runtime_.run_blocking(std::move(f)); }),
                          boost::asio::detached);
    ASSERT_TRUE(clock_.wait_for_pending(1, kWait));  // the first sleep has begun
  }
  // Lets one cycle run from the sleep that is due now, and waits until the
  // task sleeps again.
  void advance_to_next_cycle(std::chrono::steady_clock::duration d) {
    clock_.advance(d);
    ASSERT_TRUE(clock_.wait_for_pending(1, kWait));
  }
  std::size_t update_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path.starts_with("/api/v1/update/") ? 1 : 0;
    return n;
  }

  runtime::VirtualClock clock_;
  updater::UpdateService service_{deps()};
  runtime::IoRuntime runtime_;
};

TEST_F(UpdateTaskTest, FirstCycleAfterTenSecondsThenEveryFourHours) {
  server_.set_release(204);
  start_task();
  clock_.advance(9999ms);
  EXPECT_EQ(update_requests(), 0u);
  advance_to_next_cycle(1ms);
  EXPECT_EQ(update_requests(), 1u);
  EXPECT_TRUE(log_.contains("[Updater] Background check: up-to-date"));

  advance_to_next_cycle(4h - 1ms);
  EXPECT_EQ(update_requests(), 1u);
  advance_to_next_cycle(1ms);
  EXPECT_EQ(update_requests(), 2u);
  const auto reqs = server_.requests();
  ASSERT_FALSE(reqs.empty());
  const auto& last = reqs.back();
  EXPECT_EQ(last.path, "/api/v1/update/linux/x86_64/1.0.0");
  EXPECT_EQ(last.headers.at("X-Device-Id"), "0123456789abcdef");
  EXPECT_EQ(last.headers.at("X-App-Version"), "1.0.0");
}

TEST_F(UpdateTaskTest, WithAutoCheckOffTheServiceIsNeverAskedButTheCommandWorks) {
  auto_check_ = false;
  server_.set_release(204);
  start_task();
  advance_to_next_cycle(10s);
  advance_to_next_cycle(4h);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(log_.count("[Updater] Background update check skipped (auto_check_update=false)"), 2);

  auto answer = service_.check_for_update();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(update_requests(), 1u);
}

TEST_F(UpdateTaskTest, SilentReleaseIsInstalledAndAnnouncedWithoutRestart) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), {}, {}, ArchiveMode::ContentLength,
          "---\nupdate_policy: silent\n---\nQuieter start.");
  start_task();
  advance_to_next_cycle(10s);
  EXPECT_EQ(installed_version(), "1.2.0\n");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"update_available", "update_ready_to_restart"}));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(events_[0].second["updatePolicy"], "silent");
    EXPECT_EQ(events_[0].second["notes"], "Quieter start.");
    EXPECT_TRUE(events_[1].second.is_null());
  }
  EXPECT_FALSE(service_.pending_update());
  EXPECT_EQ(service_.pending_policy(), updater::UpdatePolicy::Silent);
  EXPECT_EQ(restarts_, 0);
  EXPECT_TRUE(log_.contains("[Updater] Silent update installed, will apply on restart"));
}

TEST_F(UpdateTaskTest, SoftReleaseIsAnnouncedAndKeptForTheCommand) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")));
  start_task();
  advance_to_next_cycle(10s);
  EXPECT_EQ(event_names(), std::vector<std::string>{"update_available"});
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(events_[0].second.contains("installBlocked") && events_[0].second["installBlocked"].is_null())
        << "a per-user installation can install the update itself";
  }
  EXPECT_TRUE(service_.pending_update());
  EXPECT_TRUE(install_untouched());
  EXPECT_TRUE(log_.contains("[Updater] Background check found update: 1.2.0 (policy: Soft)"));
}

TEST_F(UpdateTaskTest, FailedSilentInstallIsOnlyLogged) {
  publish("1.2.0", make_tar_gz(program_tree("1.2.0")), "version:1.1.0", {}, ArchiveMode::ContentLength,
          "---\nupdate_policy: silent\n---\n");
  start_task();
  advance_to_next_cycle(10s);
  EXPECT_EQ(event_names(), std::vector<std::string>{"update_available"});
  EXPECT_TRUE(install_untouched());
  EXPECT_TRUE(log_.contains("[Updater] Silent download failed: the signed version 1.1.0 does not match"));
}

TEST_F(UpdateTaskTest, VersionCheckRaisesForceUpdateOnlyOnTheServiceFlag) {
  const std::string base =
      R"({"latest_version":"2.0.0","min_required_version":"1.5.0","download_url":"https://x/d","release_notes":"")";
  struct Case {
    std::string body;
    int status;
    bool emits;
    std::string log;
  };
  const std::vector<Case> cases = {
      {base + R"(,"force_update":true})", 200, true, "[Updater] Force update required! Current 1.0.0 < min_required 1.5.0"},
      {base + R"(,"force_update":false})", 200, false, "force=false"},
      {base + R"(,"force_update":true,"force_update_message":null})", 200, false,
       "[Updater] Failed to parse version check response: invalid type for `force_update_message`"},
      {"{}", 503, false, "[Updater] Version check returned status 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    {
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    server_.set_version_check(c.status, c.body);
    service_.check_version_compatibility();
    EXPECT_TRUE(log_.contains(c.log));
    EXPECT_EQ(event_names().size(), c.emits ? 1u : 0u);
  }
  std::lock_guard lock(mutex_);
  const auto reqs = server_.requests();
  const auto& r = reqs.front();
  EXPECT_EQ(r.path, "/api/v1/client/version-check?arch=x86_64&current_version=1.0.0&platform=linux");
  EXPECT_EQ(r.headers.at("X-QV-Client"), "desktop");
  EXPECT_EQ(r.headers.at("X-QV-Platform"), "linux");
}

}  // namespace
}  // namespace qv::test
