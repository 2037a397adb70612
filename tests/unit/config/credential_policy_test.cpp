#include "config/credential_policy.hpp"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

TEST(CredentialPolicy, OnlyHttpsOrPlainHttpToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.com", true},
      {"HTTPS://API.EXAMPLE.COM/x", true},
      {"http://api.example.com", false},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.9.9", true},
      {"http://LocalHost:3000/x", true},
      {"http://[::1]:80", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://128.0.0.1", false},
      {"http://[::2]/", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},
      {"http://user:pw@localhost/x", true},
      {"ftp://127.0.0.1/x", false},
      {"ws://127.0.0.1/x", true},
      {"ws://[::1]:8080/ws", true},
      {"ws://api.example.com/ws", false},
      {"wss://api.example.com/ws", true},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_carry_credentials(c.url), c.allowed) << c.url;
}

// Forms that one reader takes for the loopback and another for a remote host
// (or for another scheme) carry nothing: the connection could not be trusted
// to go where the rule looked.
TEST(CredentialPolicy, AddressesReadTwoWaysCarryNothing) {
  for (const char* url : {
           "ws://127.0.0.1\\@evil.example/ws/audio",
           "http://127.0.0.1\\@evil.example",
           "http://localhost\\.evil.example/",
           "https:443/api",
           "https:/api.example.com",
           "https:\\\\api.example.com",
           "http:///127.0.0.1/",
           "http://127.0.0.1 @evil.example/",
           "http://127.0.0.1\t@evil.example/",
           "http://127.0.0.1\n@evil.example/",
           "http://127.0.0.1/\r\nX: y",
           " http://127.0.0.1/",
           "http://127.0.0.1/\x01",
       })
    EXPECT_FALSE(may_carry_credentials(url)) << testing::PrintToString(std::string(url));
}

}  // namespace
}  // namespace qv::config
