// Twenty dictations 1.5 s apart into the GTK fixture, while an application
// with thousands of accessible objects runs and another starts and quits:
// every one is typed (none dropped because the previous one still held the
// program busy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "gui/voice/dictation_load.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(DictationLoadGui, TwentyDictationsWhileOtherAccessibleApplicationsRunAreAllTyped) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  const auto r = test::run_dictation_load(20, 1500ms);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.typed, 20);
  // For the one reading the run; the figures are bench/dictation_under_load's.
  std::cout << "final text to field (ms):";
  for (double ms : r.final_to_field_ms) std::cout << ' ' << static_cast<int>(ms);
  std::cout << "\n";
}

}  // namespace
}  // namespace qv
