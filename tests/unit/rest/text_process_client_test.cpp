#include "rest/text_process_client.hpp"

#include "support/fake_rest_peer.hpp"
#include "support/fake_text_process_peer.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace qv::rest {
namespace {

using test::FakeTextProcessPeer;
using test::kLegacy;
using test::kV1;
using test::Scripted;

class TextProcessClientTest : public ::testing::Test {
 protected:
  std::expected<std::string, std::string> call(std::string base, std::optional<std::string> token = std::nullopt) {
    TextProcessRequest r;
    r.base_url = std::move(base);
    r.text = "你好 world";
    r.action = "translate";
    r.target_language = "en";
    r.token = std::move(token);
    return call_text_process_api(r, TextProcessOptions{std::chrono::milliseconds(2000)});
  }
  FakeTextProcessPeer svc;
};

TEST_F(TextProcessClientTest, SuccessSendsTheBodyAndHeaders) {
  svc.script(kV1, {200, "application/json", R"({"success":true,"result":"Hello world"})"});
  auto r = call(svc.base(), "tok-1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Hello world");
  EXPECT_EQ(svc.hits(kLegacy), 0);

  auto req = svc.last_request();
  auto body = nlohmann::json::parse(req.body);
  EXPECT_EQ(body["text"], "你好 world");
  EXPECT_EQ(body["action"], "translate");
  EXPECT_TRUE(body["appName"].is_null());
  EXPECT_TRUE(body["inputContext"].is_null());
  EXPECT_EQ(body["targetLanguage"], "en");
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("Accept"), "application/json");
  EXPECT_EQ(req.get_header_value("Authorization"), "Bearer tok-1");
  EXPECT_EQ(req.get_header_value("X-QV-Client"), "desktop");
  EXPECT_FALSE(req.get_header_value("X-QV-Version").empty());
  // The build's own values, as the update check and the pages send them.
  EXPECT_EQ(req.get_header_value("X-QV-Platform"), "linux");
  EXPECT_EQ(req.get_header_value("X-QV-Arch"), "x86_64");
}

TEST_F(TextProcessClientTest, NoTokenNoAuthorizationAndTrailingSlashesGiveTheSameUrls) {
  svc.script(kV1, {200, "application/json", R"({"success":true,"data":{"result":"nested"}})"});
  auto r = call(svc.base() + "//");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "nested");
  EXPECT_EQ(svc.hits(kV1), 1);
  EXPECT_FALSE(svc.last_request().has_header("Authorization"));
}

TEST_F(TextProcessClientTest, EmptyBaseFailsBeforeAnyRequest) {
  for (const char* base : {"", "/", "///"}) {
    auto r = call(base);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "后端 API 地址为空，请检查客户端内置服务地址配置");
  }
  EXPECT_EQ(svc.hits(kV1) + svc.hits(kLegacy), 0);
}

TEST_F(TextProcessClientTest, FallbackAndFailureTable) {
  const std::string long_body(1000, 'e');
  const std::string base = svc.base();
  struct Case {
    const char* name;
    Scripted first;
    std::optional<Scripted> second;  // none: must not be asked
    std::expected<std::string, std::string> want;
  } cases[] = {
      {"404 then 404", {404, "application/json", R"({"e":1})"}, Scripted{404, "application/json", R"({"e":2})"},
       std::unexpected("翻译/润色接口调用失败，服务地址=" + base + "。错误：API error (404 Not Found): {\"e\":2}")},
      {"404 then success", {404, "application/json", "{}"}, Scripted{200, "application/json", R"({"success":true,"result":"ok"})"},
       "ok"},
      {"first 404 html goes on, second 404 html is a web page", {404, "text/html", "<html></html>"},
       Scripted{404, "text/html", "<html></html>"},
       std::unexpected("当前后端地址返回的是网页而不是 API。请检查服务端部署地址：" + base)},
      {"html page at once", {405, "text/plain", "\n <!doctype html><title>x"}, std::nullopt,
       std::unexpected("当前后端地址返回的是网页而不是 API。请检查服务端部署地址：" + base)},
      {"503 at once", {503, "application/json", "{}"}, std::nullopt,
       std::unexpected("后端文本处理接口暂不可用(status=503 Service Unavailable)。请确认本地后端已启动，服务地址=" + base)},
      {"502 at once", {502, "application/json", "{}"}, std::nullopt,
       std::unexpected("后端文本处理接口暂不可用(status=502 Bad Gateway)。请确认本地后端已启动，服务地址=" + base)},
      {"500 long body then 500", {500, "text/plain", "first"}, Scripted{500, "text/plain", long_body},
       std::unexpected("翻译/润色接口调用失败，服务地址=" + base + "。错误：API error (500 Internal Server Error): " +
                       std::string(200, 'e'))},
      {"success false twice", {200, "application/json", R"({"success":false,"message":"quota"})"},
       Scripted{200, "application/json", R"({"success":false,"message":"quota exceeded"})"},
       std::unexpected("翻译/润色接口调用失败，服务地址=" + base + "。错误：Text processing failed: quota exceeded")},
      {"no error text, then error member before message", {200, "application/json", R"({"success":"yes"})"},
       Scripted{200, "application/json", R"({"success":false,"error":"bad","message":"m"})"},
       std::unexpected("翻译/润色接口调用失败，服务地址=" + base + "。错误：Text processing failed: bad")},
      {"array answer", {200, "application/json", "[1]"}, Scripted{200, "application/json", "{}"},
       std::unexpected("翻译/润色接口调用失败，服务地址=" + base + "。错误：Text processing failed: Unknown error")},
      {"missing result", {200, "application/json", R"({"success":true,"result":5})"}, std::nullopt,
       std::unexpected(std::string("API response missing 'result' field"))},
      {"not json", {200, "application/json", "nope"}, std::nullopt, std::unexpected(std::string("parse"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTextProcessPeer peer;
    peer.script(kV1, c.first);
    peer.script(kLegacy, c.second.value_or(Scripted{200, "application/json", R"({"success":true,"result":"wrong"})"}));
    auto r = call(peer.base());
    std::string want_base = peer.base();
    if (!c.want) {
      ASSERT_FALSE(r) << *r;
      std::string want = c.want.error();
      if (want == "parse") {
        EXPECT_TRUE(r.error().starts_with("Failed to parse API response from " + peer.base() + kV1 + ": "))
            << r.error();
      } else {
        // The table was written against svc's address; the peer has its own.
        for (std::size_t at; (at = want.find(base)) != std::string::npos;) want.replace(at, base.size(), want_base);
        EXPECT_EQ(r.error(), want);
      }
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.want);
    }
    EXPECT_EQ(peer.hits(kV1), 1);
    EXPECT_EQ(peer.hits(kLegacy), c.second ? 1 : 0);
  }
}

TEST_F(TextProcessClientTest, BodiesAreDecodedByDeclaredCharsetOrByteOrderMark) {
  svc.script(kV1, {200, "application/json; charset=gbk", "{\"success\":true,\"result\":\"\xC4\xE3\xBA\xC3\"}"});
  auto gbk = call(svc.base());
  ASSERT_TRUE(gbk) << gbk.error();
  EXPECT_EQ(*gbk, "你好");

  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string(R"({"success":true,"result":"ok"})")) {
    utf16.push_back(ch);
    utf16.push_back('\0');
  }
  svc.script(kV1, {200, "application/json; charset=gbk", utf16});
  auto bom = call(svc.base());
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_EQ(*bom, "ok");
}

TEST_F(TextProcessClientTest, UnreachableServiceReportsTheConnectionError) {
  std::string base;
  {
    FakeTextProcessPeer gone;
    base = gone.base();
  }
  auto r = call(base);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("翻译/润色接口调用失败，服务地址=" + base + "。错误：无法连接后端文本处理接口("))
      << r.error();
  EXPECT_TRUE(r.error().ends_with("，当前服务地址=" + base + "。请确认 backend 已启动。")) << r.error();
}

TEST_F(TextProcessClientTest, SlowAnswerTimesOutAndTriesTheSecondEndpoint) {
  svc.hold();
  TextProcessRequest req{svc.base(), "t", "polish", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto r = call_text_process_api(req, TextProcessOptions{std::chrono::milliseconds(150)});
  svc.release();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("无法连接后端文本处理接口("), std::string::npos) << r.error();
  EXPECT_TRUE(svc.wait_for_hits(kV1, 1, std::chrono::seconds(5)));
  EXPECT_TRUE(svc.wait_for_hits(kLegacy, 1, std::chrono::seconds(5)));
  EXPECT_EQ(svc.hits(kV1), 1);
  EXPECT_EQ(svc.hits(kLegacy), 1);
}

TEST_F(TextProcessClientTest, TokenForPlainHttpToAnotherHostIsNotSentAndTheUserIsToldWhy) {
  // 192.0.2.0/24 is reserved for documentation: a request would never be answered.
  auto r = call("http://user:pw@192.0.2.1:9/", "tok-1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "翻译/润色接口调用失败，服务地址=http://192.0.2.1:9。错误：plain http to a remote address: "
                       "sign-in token withheld");
}

// End to end against a service on this machine that records what reaches
// it. 0.0.0.0 and 2130706433 (127.0.0.1 as one number) both connect to this
// machine, while the credential rule calls them remote.
TEST_F(TextProcessClientTest, NoRequestReachesAnAddressTheRuleDidNotPass) {
  test::FakeRestPeer peer(200);
  const std::string port = std::to_string(peer.port());
  const std::pair<std::string, std::string> cases[] = {
      // Read as 127.0.0.1 by the rule and as the host after "@" by the transfer.
      {"http://127.0.0.1\\@2130706433:" + port, "the address holds a backslash"},
      {"http://127.0.0.1\\@0.0.0.0:" + port, "the address holds a backslash"},
      {"http:2130706433:" + port, "the address lacks \"//\" after the scheme"},
      {"http://127.0.0.1\t@0.0.0.0:" + port, "the address holds a blank or a control character"},
      {"http://2130706433:" + port, "the address's host is a number readers take for different addresses"},
      // One reading, and it is remote.
      {"http://0.0.0.0:" + port, "plain http to a remote address: sign-in token withheld"},
  };
  for (const auto& [base, why] : cases) {
    auto r = call(base, "header.payload.signature");
    ASSERT_FALSE(r) << base;
    EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
  }
  EXPECT_TRUE(peer.wait_for(1, std::chrono::milliseconds(200)).empty());
}

// A token that would add a header line is never sent, whichever path gave it.
TEST_F(TextProcessClientTest, NoInjectedHeaderLineArrives) {
  test::FakeRestPeer peer(200);
  for (const std::string& token : std::vector<std::string>{"aa.bb.cc\r\nX-Injected: yes", "aa.bb.cc\nX-Injected: yes", "aa.bb.cc\rX-Injected: yes",
                                  std::string("aa.bb.cc\0X-Injected: yes", 25), "key with blank", "k\xC3\xA9y"}) {
    auto r = call(peer.base_url(), token);
    ASSERT_FALSE(r) << testing::PrintToString(token);
    EXPECT_EQ(r.error(), "翻译/润色接口调用失败，服务地址=" + peer.base_url() +
                             "。错误：the sign-in token or API key holds characters a request cannot carry; not sent");
  }
  for (const auto& req : peer.wait_for(1, std::chrono::milliseconds(200))) EXPECT_FALSE(req.headers.count("x-injected"));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(TextProcessClientTest, LoopbackIgnoresProxySettings) {
  const char* saved = std::getenv("http_proxy");
  const std::string saved_value = saved ? saved : "";
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  svc.script(kV1, {200, "application/json", R"({"success":true,"result":"direct"})"});
  auto r = call(svc.base());
  if (saved) setenv("http_proxy", saved_value.c_str(), 1);
  else unsetenv("http_proxy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "direct");
}

TEST_F(TextProcessClientTest, CredentialsInTheAddressAreNeverShown) {
  const std::string base = svc.base();
  const std::string with_user = "http://user:secret@" + base.substr(std::string("http://").size());
  svc.script(kV1, {503, "application/json", "{}"});
  auto r = call(with_user);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find(base), std::string::npos) << r.error();
}

// Answers one request with complete headers and then a body cut short.
class TruncatingPeer {
 public:
  TruncatingPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"succ";
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~TruncatingPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(TextProcessClientRead, BodyCutShortFailsAtOnce) {
  TruncatingPeer peer;
  TextProcessRequest req{peer.base(), "t", "polish", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto r = call_text_process_api(req, TextProcessOptions{std::chrono::milliseconds(2000)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to read API response: ")) << r.error();
}

}  // namespace
}  // namespace qv::rest
