#include "config/url.hpp"

#include <gtest/gtest.h>

#include "config/service_urls.hpp"

namespace qv::config {
namespace {

TEST(Url, ParsesAndWritesTheNormalForm) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"HTTP://example.com:80/a/./b/../c?x=1#y", "http://example.com/a/c?x=1#y"},
      {"ws://h", "ws://h/"},
      {"wss://h:443/ws", "wss://h/ws"},
      {"wss://h:444/ws", "wss://h:444/ws"},
      {"http://h:/p", "http://h/p"},
      {"https://u:p%20w@h/", "https://u:p%20w@h/"},
      {"https://user@h", "https://user@h/"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"https://h/a b?q=a b", "https://h/a%20b?q=a%20b"},
      {"https:\\\\h\\p", "https://h/p"},
      {"  https://h/  ", "https://h/"},
      {"https://h/%2e%2E/x", "https://h/x"},
      {"custom://host/p", "custom://host/p"},
      {"https://h:65536", std::nullopt},
      {"https://h:12a", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@", std::nullopt},
      {"https://bü.example", std::nullopt},   // non-ASCII host
      {"https://b%C3%BC.example", std::nullopt},
      {"https://a b.example", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[1:2:3]/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"http://[1::2::3]/", std::nullopt},
      {"/relative/path", std::nullopt},
      {"example.com", std::nullopt},
      {"1http://h", std::nullopt},
      {"mailto:a@b", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.in);
    ASSERT_EQ(url.has_value(), c.out.has_value()) << c.in;
    if (url) {
      EXPECT_EQ(url->to_string(), *c.out) << c.in;
    }
  }
}

TEST(ServiceUrls, Normalisers) {
  struct Case {
    const char* in;
    std::optional<std::string> http;
    std::optional<std::string> ws;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"https://api.x.com/v1/?q=1#f", "https://api.x.com", std::nullopt},
      {"HTTPS://API.X.COM:443/", "https://api.x.com", std::nullopt},
      {"http://10.0.0.5:8000", "http://10.0.0.5:8000", std::nullopt},
      {"http://[::1]:3000/api", "http://[::1]:3000", std::nullopt},
      {"ftp://files.example", std::nullopt, std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
      {"ws://h", std::nullopt, "ws://h/ws/audio"},
      {"wss://h/", std::nullopt, "wss://h/ws/audio"},
      {"wss://h:443/", std::nullopt, "wss://h/ws/audio"},
      {"wss://h/other?x=1#frag", std::nullopt, "wss://h/other?x=1"},
      {"wss://h/?x=1", std::nullopt, "wss://h/ws/audio?x=1"},
      // Credentials never survive normalisation.
      {"https://user:pw@h/x", "https://h", std::nullopt},
      {"wss://user:pw@h/x", std::nullopt, "wss://h/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_http_url(c.in), c.http) << c.in;
    EXPECT_EQ(normalize_ws_url(c.in), c.ws) << c.in;
  }
  EXPECT_EQ(rest_base_from_ws("wss://h:8443/ws/audio?x"), "https://h:8443");
  EXPECT_EQ(rest_base_from_ws("ws://h/ws/audio"), "http://h");
  EXPECT_EQ(ws_url_from_rest_base("https://h"), "wss://h/ws/audio");
  EXPECT_EQ(ws_url_from_rest_base("http://h:80"), "ws://h/ws/audio");
}

// The built-in and the environment's REST origins become the web view's
// CORS exemptions: one pattern per host, nothing for other schemes.
TEST(ServiceUrls, CorsExemptPatternsCoverExactlyTheRestHosts) {
  EXPECT_EQ(cors_exempt_patterns({"https://api.quillvox.example", "http://127.0.0.1:8787", "https://api.quillvox.example"}),
            (std::vector<std::string>{"https://api.quillvox.example/*", "http://127.0.0.1/*"}));
  EXPECT_EQ(cors_exempt_patterns({"wss://api.quillvox.example/ws/audio", "", "not a url", "http://[::1]:9000"}),
            (std::vector<std::string>{"http://[::1]/*"}));
}

}  // namespace
}  // namespace qv::config
