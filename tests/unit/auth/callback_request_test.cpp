#include "auth/callback_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::auth {
namespace {

using boost::asio::ip::make_address;

TEST(CallbackPeer, OnlyLoopbackAddressesPass) {
  struct Case { const char* address; bool loopback; };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.0.0.2", true}, Case{"127.255.1.9", true},
                        Case{"10.0.0.1", false}, Case{"128.0.0.1", false}, Case{"::1", true},
                        Case{"::ffff:127.0.0.1", false}, Case{"fe80::1", false}}) {
    EXPECT_EQ(is_loopback_peer(make_address(c.address)), c.loopback) << c.address;
  }
}

TEST(CallbackRequestLine, FirstLineDecidesWhetherItIsTheCallback) {
  struct Case { std::string received; std::string line; bool callback; };
  const Case cases[] = {
      {"GET /callback?token=a HTTP/1.1\r\nHost: x\r\n\r\n", "GET /callback?token=a HTTP/1.1", true},
      {"GET /callbackfoo?token=a HTTP/1.1\n", "GET /callbackfoo?token=a HTTP/1.1", true},
      {"POST /callback?token=a HTTP/1.1\r\n", "POST /callback?token=a HTTP/1.1", false},
      {"GET /other HTTP/1.1\r\n", "GET /other HTTP/1.1", false},
      {"get /callback HTTP/1.1\r\n", "get /callback HTTP/1.1", false},
      {"", "", false},
      {"GET /call\xff", "GET /call\xef\xbf\xbd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_request_line(c.received), c.line) << c.received;
    EXPECT_EQ(is_callback_request(first_request_line(c.received)), c.callback) << c.received;
  }
}

TEST(CallbackQuery, KeysAndValuesAsTheWebsiteSendsThem) {
  struct Case { std::string line; std::optional<std::string> token; std::optional<std::string> refresh; };
  const Case cases[] = {
      {"GET /callback?token=a.b.c&refresh_token=r HTTP/1.1", "a.b.c", "r"},
      {"GET /callback HTTP/1.1", std::nullopt, std::nullopt},
      {"GET /callback?token=a%2Eb%2ec HTTP/1.1", "a.b.c", std::nullopt},
      {"GET /callback?token=a%zzb%4 HTTP/1.1", "a%zzb%4", std::nullopt},
      {"GET /callback?token=a+b HTTP/1.1", "a+b", std::nullopt},
      {"GET /callback?token=b=c HTTP/1.1", "b=c", std::nullopt},
      {"GET /callback?TOKEN=x&Refresh_Token=y HTTP/1.1", std::nullopt, std::nullopt},
      {"GET /callback?token=first&token=last HTTP/1.1", "last", std::nullopt},
      {"GET /callback?token&refresh_token=r HTTP/1.1", std::nullopt, "r"},
      {"GET /callback?token=one?token=two HTTP/1.1", "one", std::nullopt},
      {"GET /callback?token=%FF%FE HTTP/1.1", "%FF%FE", std::nullopt},
      {"GET /callback?token=%E4%BD%A0 HTTP/1.1", "\xe4\xbd\xa0", std::nullopt},
      {"GET", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const CallbackTokens tokens = parse_callback_query(c.line);
    EXPECT_EQ(tokens.token, c.token) << c.line;
    EXPECT_EQ(tokens.refresh_token, c.refresh) << c.line;
  }
}

TEST(CallbackToken, TwoDotsAndTwentyToFourThousandNinetySixBytes) {
  auto token_of = [](std::size_t bytes, int dots) {
    std::string t(bytes, 'x');
    for (int i = 0; i < dots; ++i) t[1 + 2 * i] = '.';
    return t;
  };
  struct Case { std::size_t bytes; int dots; bool ok; };
  for (const Case& c : {Case{19, 2, false}, Case{20, 2, true}, Case{4096, 2, true}, Case{4097, 2, false},
                        Case{40, 1, false}, Case{40, 3, false}, Case{40, 0, false}}) {
    EXPECT_EQ(is_well_formed_token(token_of(c.bytes, c.dots)), c.ok) << c.bytes << " bytes, " << c.dots << " dots";
  }
}

// Only the base64url alphabet and "." make a token: whatever else it held
// would travel into an Authorization header.
TEST(CallbackToken, OnlyBase64UrlCharactersAndDots) {
  const std::string body = "header.payload.signature";
  EXPECT_TRUE(is_well_formed_token("AZaz09-_.AZaz09-_.AZaz09-_"));
  for (const std::string& bad : {std::string("aa.bb.cc\r\nX-Injected: yes"), std::string("aa.bb.cc\nX-Injected:yes-0123"), body + " 0123",
                                body + "\t0123", body + "+0123", body + "/0123", body + "=0123", body + "%0D0A",
                                body + "\xC3\xA9", body + std::string(1, '\0') + "0", body + "\x7F" "0123",
                                body + "\xC2\x85" "0123", body + "\"0123", body + "\\0123"})
    EXPECT_FALSE(is_well_formed_token(bad)) << testing::PrintToString(bad);
}

TEST(CallbackPayload, CarriesBothTokensAndNullWithoutARefreshToken) {
  EXPECT_EQ(callback_payload("a.b.c", std::string("r")), R"({"token":"a.b.c","refreshToken":"r"})");
  EXPECT_EQ(callback_payload("a.b.c", std::nullopt), R"({"token":"a.b.c","refreshToken":null})");
  EXPECT_EQ(nlohmann::json::parse(callback_payload("q\"\\", std::nullopt))["token"], "q\"\\");
}

TEST(CallbackResponses, FixedBytesAndAPageWhoseLengthIsDeclared) {
  EXPECT_EQ(forbidden_response(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(forbidden_response().size(), 64u);
  EXPECT_EQ(not_found_response().size(), 64u);
  EXPECT_EQ(bad_request_response(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const std::string ok = success_response();
  const std::string head = ok.substr(0, ok.find("\r\n\r\n") + 4);
  EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(success_page().size()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ok.substr(head.size()), success_page());
  for (const char* text : {"Authentication Successful", "You can close this tab and return to Quillvox.",
                           "<title>Quillvox</title>", "1500"}) {
    EXPECT_NE(success_page().find(text), std::string_view::npos) << text;
  }
}

}  // namespace
}  // namespace qv::auth
