// The text detector's reading of its network's probability map, on drawn maps.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/PackTextDetector.h"

namespace veltrim::vision {
namespace {

cv::Mat mapWith(const cv::Rect& region, float probability, cv::Size size = {640, 640}) {
  cv::Mat map = cv::Mat::zeros(size, CV_32F);
  map(region).setTo(probability);
  return map;
}

TEST(PackTextLines, RegionsBecomeLinesGrownToTheTextsSize) {
  struct Case {
    const char* name;
    cv::Mat map;
    cv::Size image;
    /// The region's outline in image pixels (left, top, width, height), when it is a line.
    std::optional<cv::Rect2d> outline;
  };
  // Contours run through pixel centres: the outline of a 100 x 20 region spans 99 x 19.
  const cv::Rect region{100, 200, 100, 20};
  const std::vector<Case> cases{
      {"a sure region on a map of the image's size", mapWith(region, 0.9f), {640, 640}, cv::Rect2d(100, 200, 99, 19)},
      {"an image twice as wide: the growth is the same in image pixels both ways", mapWith(region, 0.9f), {1280, 640},
       cv::Rect2d(200, 200, 198, 19)},
      {"above the binary threshold but unsure on average", mapWith(region, 0.5f), {640, 640}, std::nullopt},
      {"a thin streak is a speck", mapWith({100, 200, 100, 2}, 0.9f), {640, 640}, std::nullopt},
      {"an empty map", cv::Mat::zeros(640, 640, CV_32F), {640, 640}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cv::Rect2d> lines = PackTextDetector::linesOfProbabilityMap(c.map, c.image);
    ASSERT_EQ(lines.size(), c.outline ? 1u : 0u);
    if (!c.outline) continue;
    const cv::Rect2d& o = *c.outline;
    const double d = o.width * o.height * 1.5 / (2 * (o.width + o.height));  // area x ratio / perimeter
    EXPECT_NEAR(lines[0].x, o.x - d, 0.01);
    EXPECT_NEAR(lines[0].y, o.y - d, 0.01);
    EXPECT_NEAR(lines[0].width, o.width + 2 * d, 0.01);
    EXPECT_NEAR(lines[0].height, o.height + 2 * d, 0.01);
  }
}

TEST(PackTextLines, LinesStayInsideTheImage) {
  const auto lines = PackTextDetector::linesOfProbabilityMap(mapWith({0, 0, 200, 30}, 1.0f), {640, 640});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x, 0);
  EXPECT_EQ(lines[0].y, 0);
  EXPECT_TRUE(PackTextDetector::linesOfProbabilityMap(cv::Mat(), {640, 640}).empty());
}

}  // namespace
}  // namespace veltrim::vision
