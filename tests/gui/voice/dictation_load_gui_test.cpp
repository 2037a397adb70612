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
  if (!r.final_to_field_ms.empty())
    std::cout << "final text to field: p50 " << test::quantile(r.final_to_field_ms, 0.5) << " ms, p95 "
              << test::quantile(r.final_to_field_ms, 0.95) << " ms\n";
}

}  // namespace
}  // namespace qv
