// The built program used as a person would: started by WebKitWebDriver on a
// fresh home, driven through its main window.
#include <gtest/gtest.h>

#include "driven_program.hpp"

namespace qv::gui {
namespace {

using namespace std::chrono_literals;

TEST(WholeProgram, StartsDrivenOnAFreshHomeAndShowsItsMainWindow) {
  DrivenProgram program;
  ASSERT_TRUE(program.start(60s)) << program.error() << "\n" << program.logs();
  auto& d = program.driver();
  EXPECT_TRUE(d.wait_for_text("h1", "Quillvox", 30s)) << d.last_error() << "\n" << program.logs();
  EXPECT_NE(program.logs().find("test automation allowed"), std::string::npos) << program.logs();
}

// A driver that starts the program without the test switch gets no session:
// the window stays out of its reach.
TEST(WholeProgram, RefusesADriverWithoutTheTestSwitch) {
  DrivenProgram program(std::map<std::string, std::string>{{"QUILLVOX_TEST_AUTOMATION", ""}});
  EXPECT_FALSE(program.start(15s)) << program.logs();
  EXPECT_EQ(program.logs().find("test automation allowed"), std::string::npos) << program.logs();
}

}  // namespace
}  // namespace qv::gui
