#include "core/crash/breadcrumbs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/crash/report_store.hpp"
#include "support/temp_dir.hpp"

namespace qv::crash {
namespace {

using std::chrono::system_clock;

TEST(Breadcrumbs, KeepsTheMostRecentUpToCapacity) {
  BreadcrumbRing ring(100);
  for (int i = 0; i < 250; ++i) ring.add(log::Level::Info, "murmelin", "m" + std::to_string(i), system_clock::now());
  auto crumbs = ring.snapshot();
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front().message, "m150");
  EXPECT_EQ(crumbs.back().message, "m249");
}

TEST(Breadcrumbs, OneLineCutAtCharacterBoundaryAndHomeHidden) {
  BreadcrumbRing ring(4, "/home/alice");
  ring.add(log::Level::Warn, "murmelin_lib::config", "read /home/alice/.config/x\nfailed\tnow", system_clock::now());
  std::string long_text(BreadcrumbRing::kMessageBytes - 1, 'a');
  long_text += "\xE2\x80\x94";  // a three-byte character across the limit
  ring.add(log::Level::Info, "", long_text, system_clock::now());
  auto crumbs = ring.snapshot();
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[0].message, "read ~/.config/x failed now");
  EXPECT_EQ(crumbs[0].category, "murmelin_lib::config");
  EXPECT_EQ(crumbs[1].message, std::string(BreadcrumbRing::kMessageBytes - 1, 'a'));
}

TEST(Breadcrumbs, SignalSafeLinesParseBack) {
  test::TempDir dir;
  BreadcrumbRing ring(3);
  const auto t = system_clock::time_point(std::chrono::milliseconds(1700000000123));
  ring.add(log::Level::Error, "murmelin_lib::audio", "mic lost", t);
  ring.add(log::Level::Info, "", "no target", t);
  const auto path = dir / "report";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::write(fd, "QVCRASH 1\n", 10);
  ring.write_report_lines(fd);
  ::close(fd);
  auto report = parse_crash_report(test::read_file(path));
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->breadcrumbs.size(), 2u);
  EXPECT_EQ(report->breadcrumbs[0].time_ms, 1700000000123);
  EXPECT_EQ(report->breadcrumbs[0].level, log::Level::Error);
  EXPECT_EQ(report->breadcrumbs[0].category, "murmelin_lib::audio");
  EXPECT_EQ(report->breadcrumbs[0].message, "mic lost");
  EXPECT_EQ(report->breadcrumbs[1].category, "");
  EXPECT_EQ(report->breadcrumbs[1].message, "no target");
}

}  // namespace
}  // namespace qv::crash
