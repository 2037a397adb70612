#include "config/credential_policy.hpp"
#include "config/url.hpp"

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
           // A number as the last label is an IPv4 address to some readers and a name to others.
           "http://2130706433/",
           "http://127.1/",
           "http://0x7f.0.0.1/",
           "http://0177.0.0.1/",
           "http://127.0.0.01/",
           "http://localhost.0x7f/",
       })
    EXPECT_FALSE(may_carry_credentials(url)) << testing::PrintToString(std::string(url));
  // The reader says why, and passes what every reader reads alike.
  EXPECT_EQ(read_clean_url("https://127.1/").error(), "the address's host is a number readers take for different addresses");
  for (const char* clean : {"https://api.example.com/v1", "http://127.0.0.1:8080", "http://[::1]/", "wss://h1.example.com/ws",
                            "http://10.0.0.255/", "http://a.b9/", "http://0x.example/"})
    EXPECT_TRUE(read_clean_url(clean)) << clean;
}

}  // namespace
}  // namespace qv::config
