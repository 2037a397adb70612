#include "connection/backoff.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace qv::connection {
namespace {

using std::chrono::milliseconds;

TEST(Backoff, DoublesFourTimesThenHoldsAndScalesWithItsBase) {
  const std::pair<std::uint32_t, long> schedule[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000},
                                                     {4, 8000}, {5, 8000}, {6, 8000}, {1000, 8000}};
  for (auto [attempt, ms] : schedule) EXPECT_EQ(backoff_delay(attempt, milliseconds(1000)).count(), ms) << attempt;
  EXPECT_EQ(backoff_delay(3, milliseconds(10)).count(), 40);
  EXPECT_EQ(next_attempt(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
}

TEST(Backoff, DurationsAreWrittenAsTheLogShowsThem) {
  EXPECT_EQ(duration_text(milliseconds(2000)), "2s");
  EXPECT_EQ(duration_text(milliseconds(1500)), "1.5s");
  EXPECT_EQ(duration_text(milliseconds(40)), "40ms");
}

}  // namespace
}  // namespace qv::connection
