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

}  // namespace
}  // namespace qv::config
