// Placement of the overlay and the frames of its flight to the caret.
#include <gtest/gtest.h>

#include <cmath>

#include "overlay/overlay_geometry.hpp"

namespace qv::overlay {
namespace {

using platform::MonitorInfo;
using platform::Point;
using platform::Rect;
using platform::Size;

TEST(OverlayPlacement, PointerScreenFirstThenTheWindowsMonitorWithItsOrigin) {
  struct Case {
    const char* what;
    std::optional<Rect> pointer_screen;
    std::optional<MonitorInfo> monitor;
    std::optional<Point> at;
  };
  const Case cases[] = {
      {"primary screen", Rect{0, 0, 1440, 900}, std::nullopt, Point{360, 622}},
      {"secondary screen right of it", Rect{1440, 0, 1920, 1080}, std::nullopt, Point{2040, 762.4}},
      {"pointer screen wins over the monitor", Rect{0, 0, 1440, 900}, MonitorInfo{1440, 0, 1920, 1080, 1},
       Point{360, 622}},
      {"pointer outside every screen: monitor at scale 2", std::nullopt, MonitorInfo{0, 0, 2880, 1800, 2},
       Point{360, 622}},
      {"second monitor keeps its origin", std::nullopt, MonitorInfo{2880, 0, 3840, 2160, 2},
       Point{1440 + 600, 1080 * 0.78 - 80}},
      {"monitor above the primary", std::nullopt, MonitorInfo{0, -1080, 1920, 1080, 1},
       Point{600, -1080 + 1080 * 0.78 - 80}},
      {"unusable scale counts as 1", std::nullopt, MonitorInfo{0, 0, 1440, 900, 0}, Point{360, 622}},
      {"nothing known: stays where it is", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto at = overlay_placement(c.pointer_screen, c.monitor);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (!at) continue;
    EXPECT_NEAR(at->x, c.at->x, 1e-9);
    EXPECT_NEAR(at->y, c.at->y, 1e-9);
  }
}

// The copy cards cover the monitor; a page's request never puts its window
// off the monitor or larger than it.
TEST(PageWindowFrame, KeptOnTheMonitorAndWhatIsLeftOutStays) {
  const Rect second{1440, 0, 1920, 1080};
  const Rect overlay{1640, 700, 720, 160};
  struct Case {
    const char* what;
    std::optional<Rect> current;
    PageWindowRequest request;
    Rect monitor;
    Rect frame;
  };
  const Case cases[] = {
      {"cover the second monitor: size then origin", overlay, {Size{1920, 1080}, std::nullopt}, second,
       Rect{1440, 0, 1920, 1080}},
      {"position of the monitor's origin", Rect{1440, 0, 1920, 1080}, {std::nullopt, Point{1440, 0}}, second,
       Rect{1440, 0, 1920, 1080}},
      {"larger than the monitor: cut to it", overlay, {Size{5000, 3000}, std::nullopt}, second,
       Rect{1440, 0, 1920, 1080}},
      {"moved off the left: back onto the monitor", overlay, {std::nullopt, Point{0, 100}}, second,
       Rect{1440, 100, 720, 160}},
      {"moved past the bottom right corner", overlay, {std::nullopt, Point{4000, 4000}}, second,
       Rect{1440 + 1920 - 720, 1080 - 160, 720, 160}},
      {"monitor above the primary", overlay, {std::nullopt, Point{10, 20}}, Rect{0, -1080, 1920, 1080},
       Rect{10, -160, 720, 160}},
      {"grown past the edge: shifted back", Rect{3000, 900, 300, 100}, {Size{720, 160}, std::nullopt}, second,
       Rect{1440 + 1920 - 720, 900, 720, 160}},
      {"window never placed: default size at the origin", std::nullopt, {std::nullopt, Point{1500, 50}}, second,
       Rect{1500, 50, 720, 160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = page_window_frame(c.current, c.request, c.monitor);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(*f, c.frame);
  }
  const double nan = std::nan("");
  for (const PageWindowRequest& bad : {PageWindowRequest{Size{0, 100}, std::nullopt},
                                       PageWindowRequest{Size{100, -1}, std::nullopt},
                                       PageWindowRequest{Size{nan, 100}, std::nullopt},
                                       PageWindowRequest{std::nullopt, Point{1.0 / 0.0, 0}},
                                       PageWindowRequest{std::nullopt, Point{0, nan}}})
    EXPECT_FALSE(page_window_frame(overlay, bad, second));
}

TEST(FlyFrames, EasingAndOpacityAtTheFramesThatMatter) {
  struct Case {
    int i;
    double eased;
    double opacity;
  };
  const Case cases[] = {
      {1, 0.103362, 1.0},  {8, 0.635569, 1.0},  {9, 0.687546, 0.999063}, {14, 0.875, 0.918367},
      {27, 0.999954, 0.099438}, {28, 1.0, 0.0},
  };
  const Point start{100, 700}, target{1000, 300};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    const auto f = fly_frame(c.i, start, target);
    EXPECT_DOUBLE_EQ(f.t, c.i / 28.0);
    EXPECT_NEAR(f.eased, c.eased, 5e-7);
    EXPECT_NEAR(f.opacity, c.opacity, 5e-7);
    EXPECT_NEAR(f.position.x, start.x + (target.x - start.x) * c.eased, 1e-3);
    EXPECT_NEAR(f.position.y, start.y + (target.y - start.y) * c.eased, 1e-3);
  }
  // The hold is exact for the first eight frames, and the last lands exactly.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(fly_frame(i, start, target).opacity, 1.0);
  const Point odd_start{0.1, 0.7}, odd_target{1234.3, 77.9};
  EXPECT_EQ(fly_frame(28, odd_start, odd_target).position, odd_target);
  EXPECT_EQ(fly_frame(28, odd_start, odd_target).opacity, 0.0);
}

TEST(FlyPoints, CaretFallbacksTargetAndStart) {
  // Caret known: it is used; else the pointer's screen; else the fixed point.
  EXPECT_EQ(fly_caret(Point{500, 300}, Rect{0, 0, 1440, 900}).point, (Point{500, 300}));
  EXPECT_EQ(fly_caret(std::nullopt, Rect{1440, 0, 1920, 1080}).point, (Point{2400, 594}));
  const auto guessed = fly_caret(std::nullopt, std::nullopt);
  EXPECT_EQ(guessed.point, (Point{640, 400}));
  EXPECT_TRUE(guessed.guessed);
  // The overlay's centre goes on the caret.
  EXPECT_EQ(fly_target(Point{500, 300}), (Point{140, 220}));
  // Pixels are read at the monitor's scale, at 2 when it is unknown.
  EXPECT_EQ(fly_start(Point{720, 1244}, MonitorInfo{0, 0, 2880, 1800, 2}), (Point{360, 622}));
  EXPECT_EQ(fly_start(Point{360, 622}, MonitorInfo{0, 0, 1440, 900, 1}), (Point{360, 622}));
  EXPECT_EQ(fly_start(Point{720, 1244}, std::nullopt), (Point{360, 622}));
}

}  // namespace
}  // namespace qv::overlay
