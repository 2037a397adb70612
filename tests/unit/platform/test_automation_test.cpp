#include "platform/test_automation.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace qv::platform {
namespace {

struct Case {
  const char* name;
  bool built;
  std::optional<std::string_view> switch_value;
  std::optional<std::string_view> server;
  bool allowed;
  bool refusal_logged;
};

TEST(TestAutomation, OnlyAnExplicitSwitchInATestBuildUnderALoopbackDriverAllowsIt) {
  const Case cases[] = {
      {"driven test run", true, "1", "127.0.0.1:41005", true, false},
      {"driven over IPv6 loopback", true, "1", "[::1]:9222", true, false},
      {"not asked", true, std::nullopt, "127.0.0.1:41005", false, false},
      {"asked with an empty value", true, "", "127.0.0.1:41005", false, false},
      {"other switch value", true, "yes", "127.0.0.1:41005", false, true},
      {"release build", false, "1", "127.0.0.1:41005", false, true},
      {"no driver", true, "1", std::nullopt, false, true},
      {"driver on every interface", true, "1", "0.0.0.0:41005", false, true},
      {"driver on another host", true, "1", "192.168.1.4:41005", false, true},
      {"host that only looks local", true, "1", "127.0.0.1.evil.net:80", false, true},
      {"no port", true, "1", "127.0.0.1:", false, true},
      {"port out of range", true, "1", "127.0.0.1:70000", false, true},
      {"port zero", true, "1", "127.0.0.1:0", false, true},
      {"trailing text", true, "1", "127.0.0.1:80x", false, true},
  };
  for (const auto& c : cases) {
    auto v = decide_test_automation(c.built, c.switch_value, c.server);
    EXPECT_EQ(v.allowed, c.allowed) << c.name;
    EXPECT_EQ(!v.refusal.empty(), c.refusal_logged) << c.name << ": " << v.refusal;
  }
}

}  // namespace
}  // namespace qv::platform
