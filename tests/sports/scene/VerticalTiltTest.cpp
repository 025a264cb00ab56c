#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sports/scene/VerticalTilt.h"
#include "tests/sports/scene/SceneImages.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;
using analyzer::tilt::AngleHistogram;
using testing::scene::kPi;

// Light bars on a dark wall, turned so that their tops lean to the right by `degrees` (negative:
// to the left), inside the pixel rectangle [x0, x1) x [y0, y1) of a width x height image. A bar is
// width / 30 wide and rises and falls over linear ramps of width / 90 (4 pixels of the 360-pixel
// rendering): on a linear ramp the Sobel ratio gy / gx is the lean itself, while a curved edge
// profile (a blurred step) reads a tenth or two nearer plumb.
Image bars(double degrees, int width = 720, int height = 540, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = width;
  if (y1 < 0) y1 = height;
  const double slope = std::tan(degrees * kPi / 180);
  const double period = width / 15.0, ramp = width / 90.0, flatTop = period / 2;
  Image image(width, height, 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.mutableData() + static_cast<std::size_t>(y) * image.stride();
    for (int x = 0; x < width; ++x) {
      double level = 0;
      if (x >= x0 && x < x1 && y >= y0 && y < y1) {
        // Constant along a bar's edge: higher rows sit further right for a positive lean.
        const double u = std::fmod(x + 0.5 + (y + 0.5 - height) * slope + 1000 * period, period);
        level = u > flatTop + ramp ? 0 : std::clamp(std::min(u / ramp, (flatTop + ramp - u) / ramp), 0.0, 1.0);
      }
      const std::uint8_t v = static_cast<std::uint8_t>(std::lround(20 + 215 * level));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  return image;
}

TEST(VerticalPlumbTilt, BarsGiveTheRotationThatMakesThemPlumb) {
  struct Case {
    std::string name;
    double lean;
    double angle;
  };
  const std::vector<Case> cases = {
      {"tops 2 degrees to the right", 2.0, 2.0},
      {"tops 2 degrees to the left", -2.0, -2.0},
      {"plumb", 0.0, 0.0},
      {"3.6 degrees is no camera roll", 3.6, 0.0},
      {"-3.6 degrees neither", -3.6, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const analyzer::PlumbTilt tilt = analyzer::verifyVerticalPlumbTilt(bars(c.lean), {});
    EXPECT_DOUBLE_EQ(tilt.recommendedCropAngle, c.angle);
    EXPECT_FALSE(tilt.allowPerspectiveUpright);
  }
}

TEST(VerticalPlumbTilt, PortraitAndPanoramaRenderingsKeepTheAngle) {
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(bars(2.0, 400, 1600), {}).recommendedCropAngle, 2.0);
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(bars(-2.0, 1440, 600), {}).recommendedCropAngle, -2.0);
  // A panorama drawn at the minimum of 140 rows is stretched upwards: a 2 degree lean in a
  // 2400 x 500 photo (75 rows by its aspect) reads about 1.1 degrees.
  EXPECT_NEAR(analyzer::verifyVerticalPlumbTilt(bars(-2.0, 2400, 500), {}).recommendedCropAngle, -1.1, 0.15);
}

TEST(VerticalPlumbTilt, EdgesInsideThePlayersBoxesDoNotVote) {
  // Leaning bars only where two players stand; the rest of the wall is plain.
  const Image image = bars(2.0, 720, 540, 100, 54, 300, 540);
  ASSERT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(image, {}).recommendedCropAngle, 2.0);
  const std::vector<NormalizedRect> players{{100 / 720.0, 0, 200 / 720.0, 1}, {200 / 720.0, 0.05, 300 / 720.0, 1}};
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(image, players).recommendedCropAngle, 0.0);
  // An inverted or NaN box masks nothing.
  const std::vector<NormalizedRect> broken{{0.5, 0.5, 0.1, 0.1}, {std::nan(""), 0, 1, 1}};
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(image, broken).recommendedCropAngle, 2.0);
}

TEST(VerticalPlumbTilt, NothingToMeasureGivesZero) {
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(Image{}, {}).recommendedCropAngle, 0.0);
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(testing::scene::toImage(testing::scene::flat(600, 400, {90, 90, 90})), {})
                       .recommendedCropAngle,
                   0.0);
  // A 1:50 strip of leaning bars: no rendering is made (it would be 18 000 rows), so no verdict.
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(bars(2.0, 60, 3000), {}).recommendedCropAngle, 0.0);
  // 2 x 1 000 000 pixels: 180 million rows at 360 columns (about 200 GB) are never asked for.
  EXPECT_DOUBLE_EQ(analyzer::verifyVerticalPlumbTilt(Image(2, 1'000'000, 3), {}).recommendedCropAngle, 0.0);
}

AngleHistogram spikes(std::vector<std::pair<int, double>> bins) {
  AngleHistogram h{};
  for (const auto& [bin, votes] : bins) h[bin] = votes;
  return h;
}

TEST(VerticalPlumbTiltHistogram, PeakToAngleTable) {
  AngleHistogram spread{};
  for (double& v : spread) v = 1.0;
  spread[40] = 3.0;  // a bump, but not 2.8 times the mean once smoothed
  struct Case {
    std::string name;
    AngleHistogram votes;
    double angle;
  };
  const std::vector<Case> cases = {
      {"peak at -2.0 degrees", spikes({{40, 100}}), 2.0},
      {"peak at +2.0 degrees", spikes({{80, 100}}), -2.0},
      {"peak at -0.7 degrees (bin 53)", spikes({{53, 100}}), 0.7},
      {"peak at +0.7 degrees (bin 67)", spikes({{67, 100}}), -0.7},
      {"peak at -0.6 degrees", spikes({{54, 100}}), 0.0},
      {"peak at +0.6 degrees", spikes({{66, 100}}), 0.0},
      {"peak at +3.3 degrees is limited", spikes({{93, 100}}), -3.0},
      {"peak at -3.3 degrees is limited", spikes({{27, 100}}), 3.0},
      {"peak at +3.5 degrees", spikes({{95, 100}}), -3.0},
      {"peak at +3.6 degrees", spikes({{96, 100}}), 0.0},
      {"peak at -3.6 degrees", spikes({{24, 100}}), 0.0},
      {"plumb", spikes({{60, 100}}), 0.0},
      {"equal peaks: the first wins", spikes({{40, 100}, {80, 100}}), 2.0},
      {"a later peak must be strictly higher", spikes({{40, 100}, {80, 100.001}}), -2.0},
      {"votes of 10 in all are too few", spikes({{40, 10}}), 0.0},
      {"votes spread over all angles", spread, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(analyzer::tilt::angleFromHistogram(c.votes), c.angle);
  }
}

}  // namespace
}  // namespace veltrim
