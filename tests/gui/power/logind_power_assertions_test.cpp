#include "platform/linux/logind_power_assertions.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace qv::platform::linux_backend {
namespace {

// With no system bus to talk to, activities are still handed out and ended
// (as counted tokens), so the callers' slots behave as everywhere else.
TEST(LogindPowerAssertions, WorksWithoutASystemBus) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillvox-test-bus", 1);
  LogindPowerAssertions power;
  auto sleepless = power.begin(0xFF00FFFFFF, "test: recording");
  auto trigger = power.begin(0x00EFFFFF, "test: trigger");
  ASSERT_TRUE(sleepless.has_value());
  ASSERT_TRUE(trigger.has_value());
  EXPECT_NE(*sleepless, *trigger);
  EXPECT_EQ(power.inhibitors_held(), 0u);
  using namespace std::string_view_literals;
  EXPECT_EQ(power.begin(1, "nul\0inside"sv), std::nullopt);
  power.end(*sleepless);
  power.end(*trigger);
  power.end(*trigger);  // unknown by now: ignored
}

}  // namespace
}  // namespace qv::platform::linux_backend
