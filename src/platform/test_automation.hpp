// Whether the program lets a WebDriver session drive its main window. Only a
// test run may: the build must carry the test mode, the environment must ask
// for it (QUILLVOX_TEST_AUTOMATION=1), and the driver that started the
// program must listen on the loopback interface (WEBKIT_INSPECTOR_SERVER, set
// by WebKitWebDriver). Anything else starts the program undriven.
// Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr std::string_view kTestAutomationVariable = "QUILLVOX_TEST_AUTOMATION";
inline constexpr std::string_view kInspectorServerVariable = "WEBKIT_INSPECTOR_SERVER";

struct AutomationVerdict {
  bool allowed = false;
  // Why a requested test mode was refused, for the log; empty when allowed or
  // when nothing asked for it.
  std::string refusal;
};

AutomationVerdict decide_test_automation(bool built_with_test_mode, std::optional<std::string_view> switch_value,
                                         std::optional<std::string_view> inspector_server);

// True for "127.0.0.1:<port>" and "[::1]:<port>" with a port of 1..65535.
bool is_loopback_endpoint(std::string_view endpoint);

}  // namespace qv::platform
