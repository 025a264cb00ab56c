#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/image/Image.h"
#include "sports/DistractorIntegralMap.h"
#include "tests/support/PaintedImages.h"

namespace veltrim {
namespace {

using EdgeCleanlinessOptimizer::DistractorIntegralMap;
using testing::paintedImage;
using testing::paintRect;

constexpr double kTol = 1e-9;
constexpr testing::Rgb kGrey{128, 128, 128};
constexpr testing::Rgb kRed{255, 0, 0};
constexpr testing::Rgb kBlack{0, 0, 0};
// A subject box in a corner that touches no pixel the tests read (it still removes the corner).
constexpr NormalizedRect kNoSubject{0, 0, 0, 0};

TEST(DistractorIntegralMap, SizeFollowsLongestSideWithFloorOf16) {
  struct Case {
    int width, height, maxDim, mapWidth, mapHeight;
  };
  const Case cases[] = {
      {4000, 3000, 160, 160, 120},
      {3000, 4000, 160, 120, 160},
      {100, 40, 160, 100, 40},  // never drawn down below its own size
      {20, 10, 160, 20, 16},    // drawn up to 16 a side
      {8, 8, 160, 16, 16},
      {320, 201, 160, 160, 101},  // 100.5 rounds away from zero, not to the even 100
      {4000, 3000, 80, 80, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " max " << c.maxDim);
    const auto map = DistractorIntegralMap::build(paintedImage(c.width, c.height, kGrey), kNoSubject, {}, c.maxDim);
    EXPECT_EQ(map.width, c.mapWidth);
    EXPECT_EQ(map.height, c.mapHeight);
    ASSERT_EQ(map.sat.size(), static_cast<std::size_t>(c.mapWidth + 1) * (c.mapHeight + 1));
  }
}

TEST(DistractorIntegralMap, EmptyImageGivesEmptyMapWhoseMeansAreZero) {
  const auto map = DistractorIntegralMap::build(Image{}, kNoSubject, {});
  EXPECT_EQ(map.width, 0);
  EXPECT_EQ(map.height, 0);
  EXPECT_TRUE(map.sat.empty());
  EXPECT_EQ(map.meanIntensity({0, 0, 1, 1}), 0);
}

TEST(DistractorIntegralMap, UniformGreyIsZeroApartFromSalientBoxes) {
  const Image grey = paintedImage(64, 64, kGrey);
  const auto plain = DistractorIntegralMap::build(grey, kNoSubject, {});
  EXPECT_NEAR(plain.meanIntensity({0, 0, 1, 1}), 0, kTol);
  EXPECT_EQ(plain.at(0, 0), 0);
  EXPECT_NEAR(plain.at(64, 64), 0, kTol);

  const auto salient = DistractorIntegralMap::build(grey, kNoSubject, {{0.5, 0.5, 1, 1}});
  EXPECT_NEAR(salient.meanIntensity({0.5, 0.5, 1, 1}), 0.45, kTol);
  EXPECT_NEAR(salient.meanIntensity({0, 0, 0.5, 0.5}), 0, kTol);
  // 32 x 32 salient pixels of 0.45 in the whole table.
  EXPECT_NEAR(salient.at(64, 64), 32 * 32 * 0.45, 1e-6);
}

TEST(DistractorIntegralMap, PureRedReadsChromaAwayFromItsEdges) {
  Image image = paintedImage(64, 64, kGrey);
  paintRect(image, 16, 16, 48, 48, kRed);
  const auto map = DistractorIntegralMap::build(image, kNoSubject, {});
  EXPECT_NEAR(map.meanIntensity({20.0 / 64, 20.0 / 64, 44.0 / 64, 44.0 / 64}), 0.55, kTol);
  // Outside the red square and away from its outline nothing draws the eye.
  EXPECT_NEAR(map.meanIntensity({0, 0, 1, 12.0 / 64}), 0, kTol);
}

// Left half red, right half black, drawn 1:1: the pixels beside the boundary carry the luma
// gradient of red, whose weight (0.299) is not blue's (0.114), so the channel order shows.
TEST(DistractorIntegralMap, GradientUsesRgbLumaOfTheNeighbours) {
  Image image = paintedImage(32, 16, kBlack);
  paintRect(image, 0, 0, 16, 16, kRed);
  const auto map = DistractorIntegralMap::build(image, kNoSubject, {});
  ASSERT_EQ(map.width, 32);
  const double edge = 0.45 * 2.2 * 0.299;
  struct Case {
    int column;
    double value;
  };
  const Case cases[] = {
      {0, 0.55},          // first column: no horizontal gradient
      {8, 0.55},          // inside the red half
      {15, 0.55 + edge},  // red, beside black
      {16, edge},         // black beside red: no chroma, only the gradient
      {17, 0},            // black between black neighbours
      {31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // Rows 1..14 only: the corner the placeholder subject box removes lies in rows 0.
    EXPECT_NEAR(map.meanIntensity({c.column / 32.0, 2.0 / 16, (c.column + 1) / 32.0, 14.0 / 16}), c.value, kTol);
  }
  // A rectangle between cells covers every cell it touches: floor on the near edge, ceil on the far.
  EXPECT_NEAR(map.meanIntensity({0.49, 2.0 / 16, 0.51, 14.0 / 16}), (0.55 + edge + edge) / 2, kTol);

  // The same boundary running across: the vertical neighbours give the gradient.
  Image across = paintedImage(16, 32, kBlack);
  paintRect(across, 0, 0, 16, 16, kRed);
  const auto acrossMap = DistractorIntegralMap::build(across, kNoSubject, {});
  EXPECT_NEAR(acrossMap.meanIntensity({2.0 / 16, 16.0 / 32, 14.0 / 16, 17.0 / 32}), edge, kTol);
  EXPECT_NEAR(acrossMap.meanIntensity({2.0 / 16, 15.0 / 32, 14.0 / 16, 16.0 / 32}), 0.55 + edge, kTol);
}

TEST(DistractorIntegralMap, DarkPixelsReadNoChroma) {
  struct Case {
    std::uint8_t red;
    double value;
  };
  const Case cases[] = {{20, 0}, {21, 0.55 * 21 / 255}, {255, 0.55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.red));
    const auto map = DistractorIntegralMap::build(paintedImage(32, 32, {c.red, 0, 0}), {0.9, 0.9, 0.9, 0.9}, {});
    EXPECT_NEAR(map.meanIntensity({0, 0, 0.5, 0.5}), c.value, kTol);
  }
}

TEST(DistractorIntegralMap, TranslucentPixelsArePremultiplied) {
  Image image(32, 32, 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = image.mutableData() + static_cast<std::size_t>(y) * image.stride() + 4 * x;
      p[0] = 255;
      p[3] = x < 16 ? 0 : 255;  // the left half fully transparent
    }
  const auto map = DistractorIntegralMap::build(image, {0.9, 0.9, 0.9, 0.9}, {});
  EXPECT_NEAR(map.meanIntensity({0, 0, 14.0 / 32, 0.5}), 0, kTol);
  EXPECT_NEAR(map.meanIntensity({18.0 / 32, 0, 1, 0.5}), 0.55, kTol);
}

TEST(DistractorIntegralMap, GrownSubjectBoxReadsZeroEvenWhereSalient) {
  // Grown by 0.02 the subject spans 0.23..0.52: of the 64 columns, 15 (centre 0.242) to 32
  // (centre 0.508) lie inside, 14 (centre 0.227) and 33 (centre 0.523) outside.
  const auto map = DistractorIntegralMap::build(paintedImage(64, 64, kGrey), {0.25, 0.25, 0.5, 0.5}, {{0, 0, 1, 1}});
  EXPECT_NEAR(map.meanIntensity({15.0 / 64, 15.0 / 64, 33.0 / 64, 33.0 / 64}), 0, kTol);
  EXPECT_NEAR(map.meanIntensity({14.0 / 64, 20.0 / 64, 15.0 / 64, 30.0 / 64}), 0.45, kTol);
  EXPECT_NEAR(map.meanIntensity({33.0 / 64, 20.0 / 64, 34.0 / 64, 30.0 / 64}), 0.45, kTol);
  EXPECT_NEAR(map.meanIntensity({0, 0, 1, 10.0 / 64}), 0.45, kTol);

  // Grown past the image the box is clamped: the whole frame is subject.
  const auto all = DistractorIntegralMap::build(paintedImage(32, 32, kRed), {-0.5, -0.5, 1.5, 1.5}, {{0, 0, 1, 1}});
  EXPECT_NEAR(all.meanIntensity({0, 0, 1, 1}), 0, kTol);
}

TEST(DistractorIntegralMap, MeanOfDegenerateOrOutlyingRectangles) {
  // Every pixel salient: the mean of any real part of the map is 0.45.
  const auto map = DistractorIntegralMap::build(paintedImage(40, 40, kGrey), {0.9, 0.9, 0.9, 0.9}, {{0, 0, 1, 1}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    NormalizedRect rect;
    double mean;
  };
  const Case cases[] = {
      {"a quarter", {0, 0, 0.5, 0.5}, 0.45},
      {"reaching past the image", {-0.5, -0.5, 0.5, 0.5}, 0.45},
      {"width exactly 1e-4", {0, 0, 1e-4, 0.5}, 0},
      {"height exactly 1e-4", {0, 0, 0.5, 1e-4}, 0},
      {"width 2e-4 still reads one cell", {0, 0, 2e-4, 0.5}, 0.45},
      {"inverted", {0.5, 0.5, 0.2, 0.2}, 0},
      // Clamped onto the right or bottom edge it has no width: its first column would be the
      // table's last, and one past it the rectangle's end.
      {"beyond the right edge", {1.0, 0, 1.5, 0.5}, 0},
      {"beyond the bottom edge", {0, 1.2, 0.5, 1.5}, 0},
      {"a sliver at the right edge", {0.99995, 0, 1, 0.5}, 0},
      {"NaN edges", {nan, nan, nan, nan}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(map.meanIntensity(c.rect), c.mean, kTol);
  }
}

}  // namespace
}  // namespace veltrim
