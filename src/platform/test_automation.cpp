#include "platform/test_automation.hpp"

#include <charconv>

namespace qv::platform {

bool is_loopback_endpoint(std::string_view endpoint) {
  std::string_view port;
  for (std::string_view host : {std::string_view("127.0.0.1:"), std::string_view("[::1]:")}) {
    if (endpoint.starts_with(host)) port = endpoint.substr(host.size());
  }
  if (port.empty()) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc{} && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

AutomationVerdict decide_test_automation(bool built_with_test_mode, std::optional<std::string_view> switch_value,
                                         std::optional<std::string_view> inspector_server) {
  if (!switch_value || switch_value->empty()) return {};
  if (*switch_value != "1") return {false, "QUILLVOX_TEST_AUTOMATION must be 1"};
  if (!built_with_test_mode) return {false, "this build has no test mode"};
  if (!inspector_server) return {false, "no WebDriver started the program (WEBKIT_INSPECTOR_SERVER is not set)"};
  if (!is_loopback_endpoint(*inspector_server))
    return {false, "the WebDriver endpoint is not on the loopback interface"};
  return {true, {}};
}

}  // namespace qv::platform
