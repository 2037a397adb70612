#include "correction/correction_collector.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.hpp"
#include "support/fake_rest_peer.hpp"
#include "support/log_capture.hpp"

namespace qv::correction {
namespace {

using platform::sim::SimDesktop;

class CharSegmenter final : public WordSegmenter {
 public:
  std::vector<Span> cut(std::u32string_view text) override {
    std::vector<Span> out;
    for (std::size_t i = 0; i < text.size(); ++i) out.push_back({i, i + 1});
    return out;
  }
};

// Runs threads and tasks inline, so the simulated clock drives everything.
struct InlineHost final : CorrectionHost {
  bool enabled = true;
  std::optional<std::string> token = "tok-123";
  std::string base = "https://api.example.com//";
  bool run_observer = true;
  std::vector<std::string> spawned;
  bool collection_enabled() override { return enabled; }
  std::optional<std::string> access_token() override { return token; }
  std::string api_base_url() override { return base; }
  bool spawn_thread(const char* name, std::function<void()> body) override {
    spawned.emplace_back(name);
    if (std::string(name) == "correction-observer" && !run_observer) return true;
    body();
    return true;
  }
  void run_async(std::function<void()> task) override { task(); }
};

struct RecordingHttp final : HttpPoster {
  struct Call {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int64_t timeout_ms;
  };
  std::vector<Call> calls;
  HttpOutcome post_json(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body, int64_t timeout_ms) override {
    calls.push_back({url, headers, body, timeout_ms});
    return {HttpOutcome::Kind::Response, 200, {}};
  }
};

class CollectorTest : public ::testing::Test {
 protected:
  SimDesktop sim;
  desktop::FocusQueries focus{sim.ports()};
  InlineHost host;
  RecordingHttp http;
  CharSegmenter seg;
  CorrectionCollector collector{sim.clock, focus, host, http, seg};
  test::LogCapture logs;
  platform::sim::SimElementPtr field = sim.add_app(42, "Chat", "");

  // The injection lands at once; the user's later edits come at given times.
  void at(int64_t ms, std::string text) {
    sim.clock.run_later(ms, [this, text = std::move(text)] { field->text = text; });
  }
};

TEST_F(CollectorTest, ReportsTheUsersFixAfterThreeQuietSeconds) {
  field->text = "今天天气很好";
  at(2000, "今天天气不错");
  collector.register_pending(std::nullopt, "今天天气很好", 42, std::string(""));
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(http.calls[0].url, "https://api.example.com/api/glossary/corrections");
  EXPECT_EQ(http.calls[0].timeout_ms, 15000);
  EXPECT_EQ(http.calls[0].headers,
            (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer tok-123"},
                                                             {"Content-Type", "application/json"}}));
  EXPECT_EQ(nlohmann::json::parse(http.calls[0].body),
            nlohmann::json::parse(R"({"language":"zh-CN","corrections":[{"before":"很好","after":"不错","error_stage":"unknown"}]})"));
  EXPECT_EQ(host.spawned, (std::vector<std::string>{"correction-register", "correction-observer"}));
  EXPECT_TRUE(logs.contains("[correction] registered observation for pid=42 (T at chars [0, 6), field_len=6)"));
  EXPECT_TRUE(logs.contains("[correction] reporting 1 correction pair(s)"));
  EXPECT_TRUE(logs.contains("[correction] observer thread idle — exiting"));
  EXPECT_FALSE(collector.observer_running());
  // Change seen in the cycle at 2400 ms; 3 whole seconds later it ends.
  EXPECT_GE(sim.clock.now_ms(), 5400);
  EXPECT_LE(sim.clock.now_ms(), 6400);
}

TEST_F(CollectorTest, SkipsBeforeWatching) {
  collector.register_pending(std::nullopt, "  ", 42, std::string(""));
  EXPECT_TRUE(logs.contains("[correction] skip register: empty text or pid=0"));
  collector.register_pending(std::nullopt, "hi", 0, std::string(""));
  host.enabled = false;
  collector.register_pending(std::nullopt, "hi", 42, std::string(""));
  EXPECT_TRUE(logs.contains("[correction] skip register: feature disabled in settings"));
  host.enabled = true;
  collector.register_pending(std::string("raw"), "hi", 42, std::nullopt);
  EXPECT_TRUE(logs.contains("[correction] register_pending called: pid=42 chars=2 before=None raw=Some(len=3)"));
  EXPECT_TRUE(logs.contains("[correction] skip register: before-field read returned None (AX unreadable)"));
  EXPECT_TRUE(host.spawned.empty());

  field->text = "same";
  collector.register_pending(std::nullopt, "x", 42, std::string("same"));
  EXPECT_TRUE(logs.contains("[correction] skip register: field unchanged after inject (waited 800ms, len=4)"));
  EXPECT_EQ(sim.clock.now_ms(), 800);

  field->text = "sam";
  collector.register_pending(std::nullopt, "x", 42, std::string("same"));
  EXPECT_TRUE(logs.contains("could not locate T in post-inject field (before_chars=4, after_chars=3)"));

  field->secure = true;  // a password field is never read
  collector.register_pending(std::nullopt, "x", 42, std::string("same"));
  EXPECT_TRUE(logs.contains("[correction] skip register: post-inject field read returned None"));
  EXPECT_TRUE(http.calls.empty());
}

TEST_F(CollectorTest, AfterTextIsTakenOnceTheFieldSettles) {
  field->text = "hello ";
  at(300, "hello world");   // the injection shows up late
  at(400, "hello world!");  // within the 150 ms settle
  collector.register_pending(std::nullopt, "world", 42, std::string("hello "));
  EXPECT_TRUE(logs.contains("(T at chars [6, 12), field_len=12)"));
}

TEST_F(CollectorTest, RewriteEndsWithoutReport) {
  field->text = "the hotel is near";
  at(1000, "something completely different here");
  collector.register_pending(std::nullopt, "the hotel is near", 42, std::string(""));
  EXPECT_TRUE(http.calls.empty());
  EXPECT_EQ(collector.pending_count(), 0u);
}

TEST_F(CollectorTest, SwitchingApplicationsEndsWithTheLastSeenText) {
  sim.add_app(7, "Other", "");
  field->text = "meet at the hotel lobby";
  at(1000, "meet at the motel lobby");
  sim.clock.run_later(2000, [this] { sim.front_pid = 7; });
  collector.register_pending(std::nullopt, "meet at the hotel lobby", 42, std::string(""));
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(http.calls[0].body)["corrections"][0]["after"], "motel");
  EXPECT_EQ(nlohmann::json::parse(http.calls[0].body)["language"], "en-US");
  EXPECT_LT(sim.clock.now_ms(), 3300);  // ended at the first cycle after the switch
}

TEST_F(CollectorTest, TooManyPairsAndMissingToken) {
  std::string a, f;
  for (int i = 0; i < 21; ++i) {
    a += "ab" + std::to_string(i) + " x ";
    f += "cd" + std::to_string(i) + " x ";
  }
  field->text = a;
  at(1000, f);
  collector.register_pending(std::nullopt, a, 42, std::string(""));
  EXPECT_TRUE(logs.contains("[correction] 21 pairs exceeds cap — dropping (likely a rewrite)"));
  EXPECT_TRUE(http.calls.empty());

  host.token.reset();
  field->text = "今天天气很好";
  at(1000, "今天天气不错");
  collector.register_pending(std::nullopt, "今天天气很好", 42, std::string(""));
  EXPECT_TRUE(logs.contains("[correction] no auth token — skipping report"));
  EXPECT_TRUE(http.calls.empty());
}

TEST_F(CollectorTest, HoldsAtMost32Observations) {
  host.run_observer = false;
  for (int i = 0; i < 33; ++i) collector.register_observation(std::nullopt, "x", 42, std::string(i, 'a'));
  // The field never changes; every registration reads "" as the after text.
  EXPECT_EQ(collector.pending_count(), 0u);
  for (int i = 0; i < 33; ++i) {
    field->text = std::string(static_cast<std::size_t>(i) + 1, 'b');
    collector.register_observation(std::nullopt, "b", 42, std::string(static_cast<std::size_t>(i), 'b'));
  }
  EXPECT_EQ(collector.pending_count(), 32u);
  EXPECT_EQ(std::count(host.spawned.begin(), host.spawned.end(), "correction-observer"), 1);
}

TEST(CorrectionReport, Url) {
  EXPECT_EQ(corrections_url("https://a.example/"), "https://a.example/api/glossary/corrections");
}

TEST(CorrectionReport, WordsThatAreNotUtf8GoOutWithTheReplacementCharacter) {
  const auto body = nlohmann::json::parse(corrections_body("fr", {{"\xC9t\xE9", "\xC3\xA9t\xC3\xA9", "asr"}}));
  EXPECT_EQ(body["corrections"][0]["before"], "\xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_EQ(body["corrections"][0]["after"], "\xC3\xA9t\xC3\xA9");
}

TEST(CorrectionReport, PostsToAFakeRestPeer) {
  test::LogCapture logs;
  test::FakeRestPeer peer(201);
  CurlHttpPoster http;
  upload_corrections(http, std::string("secret-token"), peer.base_url() + "/", "zh-CN",
                     {{"很好", "不错", "asr"}, {"ab", "cd", "unknown"}});
  auto reqs = peer.wait_for(1);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/glossary/corrections");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer secret-token");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(nlohmann::json::parse(reqs[0].body),
            nlohmann::json::parse(R"({"language":"zh-CN","corrections":[
              {"before":"很好","after":"不错","error_stage":"asr"},
              {"before":"ab","after":"cd","error_stage":"unknown"}]})"));
  EXPECT_TRUE(logs.contains("[correction] report POST -> HTTP 201"));
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("secret-token"), std::string::npos);

  // Plain http to another host would carry the token in the clear.
  upload_corrections(http, std::string("secret-token"), "http://example.invalid", "en-US", {{"ab", "cd", "unknown"}});
  EXPECT_TRUE(logs.contains("[correction] report address is not https; not sending"));

  // Nobody listening: the failure is logged and swallowed.
  upload_corrections(http, std::string("t"), "http://127.0.0.1:1", "en-US", {{"ab", "cd", "unknown"}});
  EXPECT_TRUE(logs.contains("[correction] report POST failed (ignored): "));
  EXPECT_EQ(peer.requests().size(), 1u);
}

// The report goes to the address the credential rule passed, in its normal
// form, or not at all.
TEST(CorrectionReport, OnlyTheAddressTheRuleReadIsPostedTo) {
  test::LogCapture logs;
  RecordingHttp http;
  const std::pair<const char*, const char*> refused[] = {
      {"http://127.0.0.1\\@2130706433:8080", "[correction] report address cannot be read: the address holds a backslash"},
      {"https:2130706433:8080", "[correction] report address cannot be read: the address lacks \"//\" after the scheme"},
      {"http://2130706433:8080", "[correction] report address cannot be read: the address's host is a number readers take for different addresses"},
      {"http://0.0.0.0:8080", "[correction] report address is not https; not sending"},
  };
  for (const auto& [base, why] : refused) {
    upload_corrections(http, std::string("a.b.c"), base, "en-US", {{"ab", "cd", "unknown"}});
    EXPECT_TRUE(logs.contains(why)) << base;
  }
  EXPECT_TRUE(http.calls.empty());
  upload_corrections(http, std::string("a.b.c"), "HTTP://LocalHost:8080/x/../", "en-US", {{"ab", "cd", "unknown"}});
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(http.calls[0].url, "http://localhost:8080/api/glossary/corrections");
  upload_corrections(http, std::string("a.b.c\r\nX-Injected: yes"), "https://api.example.com", "en-US", {{"ab", "cd", "unknown"}});
  EXPECT_EQ(http.calls.size(), 1u);
  EXPECT_TRUE(logs.contains("[correction] the sign-in token holds characters a request cannot carry; not sending"));
}

}  // namespace
}  // namespace qv::correction

#include <filesystem>
#include <fstream>

#include "correction/app_correction_host.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/text_fixture.hpp"

namespace qv::correction {
namespace {

TEST(AppCorrectionHost, ReadsTheStateAndNamesItsThreads) {
  runtime::VirtualClock clock;
  state::AppState app(clock);
  std::vector<std::function<void()>> posted;
  AppCorrectionHost host(app, [&](std::function<void()> task) { posted.push_back(std::move(task)); });

  EXPECT_TRUE(host.collection_enabled());
  app.settings.with_write([](config::Settings& s) { s.enable_correction_collection = false; });
  EXPECT_FALSE(host.collection_enabled());
  EXPECT_EQ(host.access_token(), std::nullopt);
  app.auth_token.set(std::string("tok"));
  EXPECT_EQ(host.access_token(), std::optional<std::string>("tok"));

  std::promise<std::string> name;
  ASSERT_TRUE(host.spawn_thread("correction-observer", [&] { name.set_value(runtime::current_thread_name()); }));
  auto f = name.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "correction-obse");
  // The thread still has its count to give back; the host must outlive it.
  ASSERT_TRUE(host.wait_idle(std::chrono::seconds(10)));

  host.run_async([] {});
  EXPECT_EQ(posted.size(), 1u);
}

// True while a thread of this process carries `name` (as /proc shows it).
bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(AppCorrectionHost, AThreadTheOwnerStoppedWaitingForEndsAfterTheHostIsGone) {
  runtime::VirtualClock clock;
  state::AppState app(clock);
  auto host = std::make_unique<AppCorrectionHost>(app, [](std::function<void()>) {});
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(host->spawn_thread("late-observer", [released] { released.wait(); }));
  EXPECT_FALSE(host->wait_idle(std::chrono::milliseconds(10)));
  host.reset();
  release.set_value();
  // A sanitizer build reports it if the ending thread still touches the host.
  EXPECT_TRUE(test::eventually([] { return !thread_named("late-observer"); }));
}

}  // namespace
}  // namespace qv::correction
