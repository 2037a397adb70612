#include <gtest/gtest.h>

#include "updater/device_id.hpp"

namespace qv::updater {
namespace {

// Reference values: SipHash-1-3 with a zero key, as CPython computes
// hash(bytes) with PYTHONHASHSEED=0.
TEST(DeviceId, MatchesReferenceVectors) {
  struct Case {
    DeviceIdParts parts;
    const char* id;
  };
  const std::vector<Case> cases = {
      {{}, "d1fba762150c532c"},
      {{"host", "user", "/home/user/Library/Application Support"}, "75956144ef4bd57f"},
      {{std::nullopt, std::nullopt, ""}, "30406ea523c53def"},  // one 0xFF byte
  };
  for (const auto& c : cases) EXPECT_EQ(device_id_from_parts(c.parts), c.id);
}

TEST(DeviceId, SipHashOverBlockBoundaries) {
  auto h = [](std::string_view s) {
    return siphash13({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  };
  EXPECT_EQ(h("a"), 0x407448d2b89b1813ULL);
  EXPECT_EQ(h("abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(h("0123456789abcde"), 0x26f4d862282d8fcbULL);
}

TEST(DeviceId, EnvironmentDecidesThePartsInOrder) {
  env::MapEnv env{{"HOSTNAME", "h1"}, {"COMPUTERNAME", "h2"}, {"USERNAME", "u2"}, {"HOME", "/home/u"}};
  const auto parts = device_id_parts(env);
  EXPECT_EQ(parts.host, "h1");
  EXPECT_EQ(parts.user, "u2");
  EXPECT_EQ(parts.support_dir, "/home/u/Library/Application Support");
  EXPECT_EQ(compute_device_id(env), compute_device_id(env));
  EXPECT_EQ(compute_device_id(env).size(), 16u);

  env.set("USER", "u1");
  env.unset("HOSTNAME");
  const auto again = device_id_parts(env);
  EXPECT_EQ(again.host, "h2");
  EXPECT_EQ(again.user, "u1");
}

TEST(DeviceId, InvalidUtf8IsReplaced) {
  env::MapEnv env{{"HOSTNAME", "h\xFFx"}, {"USER", "u"}, {"HOME", "/h"}};
  EXPECT_EQ(device_id_parts(env).host, "h\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace qv::updater
