#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "sports/scene/AerialBall.h"
#include "tests/sports/scene/SceneImages.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;
using namespace testing::scene;

const cv::Vec3b kSky{150, 170, 200};  // saturation 0.25: not colourful
const cv::Vec3b kTurf{40, 140, 40};

// A ball of radius `radius` pixels at (cx, cy) of the photo: white with dark 6 x 6 spots every 12
// pixels (a quarter dark, edges all over), or plain white.
void paintBall(cv::Mat& photo, int cx, int cy, int radius, bool patterned = true) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      const bool spot = patterned && (x % 12) < 6 && (y % 12) < 6;
      photo.at<cv::Vec3b>(y, x) = spot ? cv::Vec3b(25, 25, 25) : cv::Vec3b(250, 250, 250);
    }
}

// 540 x 360 photo: the rendering is 270 x 180, half the photo's pixels.
const NormalizedRect kCorridor{0.3, 0.1, 0.8, 0.6};
constexpr double kMinSharpness = 0.3, kMinHeight = 0.05, kMaxHeight = 0.15;

std::optional<NormalizedRect> search(const cv::Mat& photo, const std::vector<NormalizedRect>& players = {},
                                     double minSharpness = kMinSharpness, const NormalizedRect& corridor = kCorridor,
                                     double minHeight = kMinHeight, double maxHeight = kMaxHeight) {
  return analyzer::detectAerialBallInCorridor(toImage(photo), corridor, minSharpness, minHeight, maxHeight, players);
}

TEST(AerialBall, PatternedDiscInTheSkyIsFoundWithinAPixel) {
  cv::Mat photo = flat(540, 360, kSky);
  paintBall(photo, 300, 100, 16);
  const std::optional<NormalizedRect> ball = search(photo);
  ASSERT_TRUE(ball.has_value());
  // Centre (150, 50) and radius 8 in the rendering's pixels.
  EXPECT_NEAR(ball->centerX() * 270, 150, 1.0);
  EXPECT_NEAR(ball->centerY() * 180, 50, 1.0);
  EXPECT_NEAR(ball->height() * 180, 16, 3.0);
}

TEST(AerialBall, RejectedCandidates) {
  struct Case {
    std::string name;
    cv::Mat photo;
    std::vector<NormalizedRect> players;
    double minSharpness;
    NormalizedRect corridor;
    double minHeight, maxHeight;
  };
  const auto ballOn = [](cv::Vec3b ground, bool patterned, int radius = 16) {
    cv::Mat photo = flat(540, 360, ground);
    paintBall(photo, 300, 100, radius, patterned);
    return photo;
  };
  const cv::Mat ball = ballOn(kSky, true);
  // Rendered 270 x 300: a ball 16 pixels across is 0.053 of the rows, and the largest radius of
  // 11 reaches only 0.073, so a range from 0.08 searches nothing.
  cv::Mat tall = flat(540, 600, kSky);
  paintBall(tall, 300, 100, 16);
  const std::vector<Case> cases = {
      {"a plain white disc", ballOn(kSky, false), {}, kMinSharpness, kCorridor, kMinHeight, kMaxHeight},
      {"on green turf (colourful surroundings)", ballOn(kTurf, true), {}, kMinSharpness, kCorridor, kMinHeight,
       kMaxHeight},
      {"30 % inside a player's box", ball, {{0.55, 0.2, 0.9, 0.9}}, kMinSharpness, kCorridor, kMinHeight, kMaxHeight},
      {"not sharp enough", ball, {}, 0.99, kCorridor, kMinHeight, kMaxHeight},
      {"corridor 0.07 wide", ball, {}, kMinSharpness, {0.5, 0.1, 0.57, 0.6}, kMinHeight, kMaxHeight},
      {"corridor 0.05 high", ball, {}, kMinSharpness, {0.3, 0.25, 0.8, 0.3}, kMinHeight, kMaxHeight},
      {"corridor beside the ball", ball, {}, kMinSharpness, {0.0, 0.5, 0.4, 1.0}, kMinHeight, kMaxHeight},
      {"no radius reaches the range", tall, {}, kMinSharpness, kCorridor, 0.08, 0.19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(search(c.photo, c.players, c.minSharpness, c.corridor, c.minHeight, c.maxHeight).has_value());
  }
  // The controls: the same ball with a player box that covers less of it, and the tall photo with
  // a range its radii reach.
  EXPECT_TRUE(search(ball, {{0.57, 0.2, 0.9, 0.9}}).has_value());  // about a quarter of the ball
  EXPECT_TRUE(search(tall, {}, kMinSharpness, kCorridor, 0.04, 0.08).has_value());
}

TEST(AerialBall, StripTooNarrowToDrawHasNoBall) {
  // 2 x 1 000 000 pixels: 135 million rows at 270 columns are never asked for.
  EXPECT_FALSE(analyzer::detectAerialBallInCorridor(Image(2, 1'000'000, 3), kCorridor, 0, 0, 1, {}).has_value());
}

TEST(AerialBall, RangeOfRadiiAtTheMinimumRows) {
  // 120 rows (a 270 x 100 photo drawn at the minimum): radii 5 to 11 are 10/120 to 22/120 of the
  // rows, all inside 0.08..0.19, so a ball of each size is searched for.
  for (const int radius : {5, 8, 11}) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    cv::Mat photo = flat(540, 240, kSky);  // rendered 270 x 120
    paintBall(photo, 300, 120, 2 * radius);
    const std::optional<NormalizedRect> ball = search(photo, {}, kMinSharpness, {0.2, 0.05, 0.9, 0.95}, 0.08, 0.19);
    ASSERT_TRUE(ball.has_value());
    // Within the centre step of the larger radii (a third of the radius).
    EXPECT_NEAR(ball->centerX() * 270, 150, 3.0);
    EXPECT_NEAR(ball->centerY() * 120, 60, 3.0);
    EXPECT_NEAR(ball->height() * 120, 2 * radius, 4.0);
  }
}

}  // namespace
}  // namespace veltrim
