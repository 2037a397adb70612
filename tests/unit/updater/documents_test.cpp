#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "updater/build_updater.hpp"
#include "updater/release.hpp"
#include "updater/version_check_decode.hpp"

namespace qv::updater {
namespace {

constexpr const char* kFull =
    R"({"latest_version":"1.3.0","min_required_version":"1.1.0","download_url":"https://x/d","release_notes":"n",)"
    R"("force_update":true)";

TEST(VersionCheckDecode, AcceptsAndRejectsAnswers) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> error;  // none: decodes
  };
  const std::vector<Case> cases = {
      {"without message", std::string(kFull) + "}", std::nullopt},
      {"empty message", std::string(kFull) + R"(,"force_update_message":""})", std::nullopt},
      {"unknown member skipped", std::string(kFull) + R"(,"extra":[1,2]})", std::nullopt},
      {"null message", std::string(kFull) + R"(,"force_update_message":null})",
       "invalid type for `force_update_message`: null, expected a string"},
      {"duplicate member", std::string(kFull) + R"(,"latest_version":"9.9.9"})", "duplicate field `latest_version`"},
      {"missing member", R"({"latest_version":"1","min_required_version":"1","download_url":"d","force_update":true})",
       "missing field `release_notes`"},
      {"string flag", R"({"latest_version":"1","min_required_version":"1","download_url":"d","release_notes":"",)"
                      R"("force_update":"true"})",
       "invalid type for `force_update`: string, expected a boolean"},
      {"number version", R"({"latest_version":1,"min_required_version":"1","download_url":"d","release_notes":"",)"
                         R"("force_update":false})",
       "invalid type for `latest_version`: number, expected a string"},
      {"not an object", "[1]", "expected a JSON object"},
      {"not JSON", "<html>", "expected a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_version_check(c.body);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->force_update);
      EXPECT_EQ(r->latest_version, "1.3.0");
    }
  }
}

TEST(VersionCheckDecode, ForceUpdatePayloadUsesTheBuiltInMessageWhenEmpty) {
  auto r = decode_version_check(std::string(kFull) + "}");
  ASSERT_TRUE(r);
  EXPECT_EQ(force_update_required_json(*r).dump(),
            R"({"minRequiredVersion":"1.1.0","latestVersion":"1.3.0","downloadUrl":"https://x/d",)"
            R"("message":"This version is no longer supported. Please update to continue using Quillvox."})");
  r->force_update_message = "Please update";
  EXPECT_EQ(force_update_required_json(*r)["message"], "Please update");
}

TEST(VersionCheckUrl, EscapesTheValues) {
  EXPECT_EQ(version_check_url("https://api.x", "1.0.0-beta.17"),
            "https://api.x/api/v1/client/version-check?platform=linux&arch=x86_64&current_version=1.0.0-beta.17");
  EXPECT_EQ(version_check_url("https://api.x", "1&force=1"),
            "https://api.x/api/v1/client/version-check?platform=linux&arch=x86_64&current_version=1%26force%3D1");
}

TEST(ReleaseDocument, ReadsBothLocationForms) {
  auto flat = parse_release(
      R"({"version":"v1.2.0","notes":null,"pub_date":"2026-03-01T12:30:00Z","url":"https://a/x.tar.gz","signature":"c2ln"})");
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(flat->version, "v1.2.0");
  EXPECT_EQ(flat->pub_date, "2026-03-01 12:30:00 +00:00");
  EXPECT_EQ(flat->url, "https://a/x.tar.gz");
  EXPECT_FALSE(flat->notes);

  auto per_platform = parse_release(
      R"({"version":"1.2.0","notes":"n","platforms":{"darwin-aarch64":{"url":"m","signature":"s"},)"
      R"("linux-x86_64":{"url":"l","signature":"t"}}})");
  ASSERT_TRUE(per_platform) << per_platform.error();
  EXPECT_EQ(per_platform->url, "l");
  EXPECT_EQ(per_platform->signature, "t");
  EXPECT_EQ(per_platform->notes, "n");
  EXPECT_FALSE(per_platform->pub_date);
}

TEST(ReleaseDocument, RejectsMissingAndWrongTypedFields) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"url":"u","signature":"s"})", "invalid release document: missing field `version`"},
      {R"({"version":1,"url":"u","signature":"s"})", "invalid release document: field `version` is not a string"},
      {R"({"version":"latest","url":"u","signature":"s"})",
       "invalid release document: `latest` is not a semantic version"},
      {R"({"version":"1.2.0","url":"u"})", "invalid release document: missing field `signature`"},
      {R"({"version":"1.2.0","url":"u","signature":false})",
       "invalid release document: field `signature` is not a string"},
      {R"({"version":"1.2.0","notes":3,"url":"u","signature":"s"})",
       "invalid release document: field `notes` is not a string"},
      {R"({"version":"1.2.0","pub_date":"yesterday","url":"u","signature":"s"})",
       "invalid release document: field `pub_date` is not an RFC 3339 date"},
      {R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"m","signature":"s"}}})",
       "invalid release document: no release for platform `linux-x86_64`"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"m"}}})",
       "invalid release document: missing field `signature` of platform `linux-x86_64`"},
      {R"({"version":"1.2.0"})", "invalid release document: missing field `url`"},
      {"[]", "invalid release document: not a JSON object"},
      {"{", "invalid release document: not JSON"},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    auto r = parse_release(body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
}

TEST(ReleaseDocument, PubDateForms) {
  EXPECT_EQ(format_pub_date("2026-03-01T12:30:00.25+02:00"), "2026-03-01 12:30:00.25 +02:00");
  EXPECT_EQ(format_pub_date("2026-03-01 12:30:00z"), "2026-03-01 12:30:00 +00:00");
  EXPECT_FALSE(format_pub_date("2026-03-01T12:30:00"));
  EXPECT_FALSE(format_pub_date("2026-03-01"));
}

TEST(ReleaseDocument, PubDateFieldsMustBeInRange) {
  const std::pair<const char*, bool> cases[] = {
      {"2026-13-45T25:61:61Z", false},
      {"2026-00-10T10:00:00Z", false},
      {"2026-12-00T10:00:00Z", false},
      {"2026-12-32T10:00:00Z", false},
      {"2026-02-30T10:00:00Z", false},
      {"2026-02-29T10:00:00Z", false},  // 2026 is no leap year
      {"2024-02-29T10:00:00Z", true},
      {"2000-02-29T10:00:00Z", true},
      {"1900-02-29T10:00:00Z", false},
      {"2026-04-31T10:00:00Z", false},
      {"2026-04-30T23:59:59Z", true},
      {"2026-04-30T24:00:00Z", false},
      {"2026-04-30T10:60:00Z", false},
      {"2026-12-31T23:59:60Z", true},  // a leap second
      {"2026-12-31T23:59:61Z", false},
      {"2026-03-01T12:30:00+99:99", false},
      {"2026-03-01T12:30:00+24:00", false},
      {"2026-03-01T12:30:00-05:60", false},
      {"2026-03-01T12:30:00-23:59", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(format_pub_date(text).has_value(), valid) << text;
  const auto doc = parse_release(R"({"version":"1.2.0","pub_date":"2026-02-30T10:00:00Z","url":"u","signature":"s"})");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "invalid release document: field `pub_date` is not an RFC 3339 date");
}

// Text that ends where readable memory ends: a read past its end faults.
class TextAtPageEnd {
 public:
  TextAtPageEnd() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
    if (base_) mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~TextAtPageEnd() {
    if (base_) munmap(base_, 2 * page_);
  }
  bool ready() const { return base_ != nullptr; }
  std::string_view put(std::string_view text) {
    char* at = base_ + page_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST(ReleaseDocument, PubDateCutShortIsRefusedWithoutReadingPastIt) {
  TextAtPageEnd memory;
  ASSERT_TRUE(memory.ready());
  for (std::string_view full : {"2026-03-01T12:30:00Z", "2026-03-01T12:30:00.25+02:00"}) {
    for (std::size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(full.substr(0, n));
      EXPECT_FALSE(format_pub_date(memory.put(full.substr(0, n))));
    }
    EXPECT_TRUE(format_pub_date(memory.put(full)));
  }
}

TEST(UpdateInfo, MembersInOrderAndMandatoryOnlyWhenForced) {
  Release r;
  r.version = "1.2.0";
  r.pub_date = "2026-03-01 12:30:00 +00:00";
  EXPECT_EQ(update_info_json(r, "1.0.0", {UpdatePolicy::Forced, "n"}).dump(),
            R"({"version":"1.2.0","currentVersion":"1.0.0","notes":"n","pubDate":"2026-03-01 12:30:00 +00:00",)"
            R"("updatePolicy":"forced","isMandatory":true})");
  r.pub_date.reset();
  auto soft = update_info_json(r, "1.0.0", {UpdatePolicy::Soft, std::nullopt});
  EXPECT_TRUE(soft["notes"].is_null());
  EXPECT_TRUE(soft["pubDate"].is_null());
  EXPECT_EQ(soft["isMandatory"], false);
}

TEST(UpdateEndpoint, PlaceholdersAndOverrides) {
  EXPECT_EQ(fill_endpoint("https://u/{{target}}/{{arch}}/{{current_version}}", "1.0.0"), "https://u/linux/x86_64/1.0.0");
  const std::string configured = "https://u/{{target}}";
  struct Case {
    std::optional<std::string> value;
    std::string endpoint;
    EndpointSource source;
  };
  const std::vector<Case> cases = {
      {std::nullopt, configured, EndpointSource::Configured},
      {"ftp://x", configured, EndpointSource::Configured},
      {"https://mirror/{{target}}/{{current_version}}", "https://mirror/{{target}}/{{current_version}}",
       EndpointSource::Override},
      {"http://127.0.0.1:9/u", "http://127.0.0.1:9/u", EndpointSource::Override},
      {"http://mirror.example/u", configured, EndpointSource::InvalidOverride},
      {"https://", configured, EndpointSource::InvalidOverride},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const auto got = choose_endpoint(configured, c.value);
    EXPECT_EQ(got.endpoint, c.endpoint);
    EXPECT_EQ(got.source, c.source);
  }
}

}  // namespace
}  // namespace qv::updater
