#include <gtest/gtest.h>

#include "updater/semver.hpp"
#include "updater/update_policy.hpp"

namespace qv::updater {
namespace {

struct PolicyCase {
  const char* name;
  std::optional<std::string> notes;
  UpdatePolicy policy;
  std::optional<std::string> out;
};

TEST(ParseUpdatePolicy, ReadsTheFrontBlockAndKeepsTheRest) {
  const std::vector<PolicyCase> cases = {
      {"no notes", std::nullopt, UpdatePolicy::Soft, std::nullopt},
      {"silent block and paragraph", "---\nupdate_policy: silent\n---\nFaster start.\n", UpdatePolicy::Silent,
       "Faster start."},
      {"block without rest gives no notes", "---\nupdate_policy: forced\n---\n  \n", UpdatePolicy::Forced,
       std::nullopt},
      {"leading white space still parsed", "  \n---\nupdate_policy: silent\n---\nx", UpdatePolicy::Silent, "x"},
      {"no closing fence: unchanged, untrimmed", "  ---\nupdate_policy: silent\n", UpdatePolicy::Soft,
       "  ---\nupdate_policy: silent\n"},
      {"no block at all: unchanged", " plain notes ", UpdatePolicy::Soft, " plain notes "},
      {"capital Silent is not a value", "---\nupdate_policy: Silent\n---\nx", UpdatePolicy::Soft, "x"},
      {"force means forced", "---\nupdate_policy: force\n---\nx", UpdatePolicy::Forced, "x"},
      {"last line wins", "---\nupdate_policy: forced\nupdate_policy: silent\n---\nx", UpdatePolicy::Silent, "x"},
      {"unknown value keeps the earlier one", "---\nupdate_policy: forced\nupdate_policy: later\n---\nx",
       UpdatePolicy::Forced, "x"},
      {"lines trimmed, other keys ignored", "---\n  title: y\n\t update_policy:   silent  \r\n---\nx",
       UpdatePolicy::Silent, "x"},
      {"fence on one line", "------x", UpdatePolicy::Soft, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_update_policy(c.notes);
    EXPECT_EQ(got.policy, c.policy);
    EXPECT_EQ(got.notes, c.out);
  }
}

TEST(UpdatePolicyNames, WireAndLogForms) {
  EXPECT_EQ(policy_wire_name(UpdatePolicy::Silent), "silent");
  EXPECT_EQ(policy_wire_name(UpdatePolicy::Forced), "forced");
  EXPECT_EQ(policy_log_name(UpdatePolicy::Soft), "Soft");
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next.
  const std::vector<std::string> ascending = {
      "0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",     "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-beta.17", "1.0.0-rc.1",   "1.0.0",            "1.0.1",          "1.2.0",
      "1.10.0",        "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    auto a = SemVer::parse(ascending[i]);
    auto b = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(is_newer(*b, *a));
    EXPECT_FALSE(is_newer(*a, *b));
  }
}

TEST(SemVer, VPrefixAndBuildMetadataDoNotChangePrecedence) {
  auto a = SemVer::parse("v1.2.0");
  auto b = SemVer::parse("1.2.0+build.5");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare(*a, *b), std::strong_ordering::equal);
}

TEST(SemVer, RejectsWhatIsNotAVersion) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "a.b.c", "1.2.3 ", " 1.2.3", "1.2.3-ä", "vv1.2.3", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SemVer::parse(bad));
  }
}

}  // namespace
}  // namespace qv::updater
