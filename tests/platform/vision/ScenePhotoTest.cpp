// Humans, saliency and text on real photos and on a generated banner.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/vision/VisionService.h"
#include "tests/platform/vision/SamplePhotos.h"

namespace veltrim::vision {
namespace {

using samples::toImage;

VisionService& service() {
  static std::shared_ptr<VisionService> real = createVisionService(samples::debianOnly());
  return *real;
}

bool contains(const VisionRect& r, double x, double y) { return x >= r.minX() && x <= r.maxX() && y >= r.minY() && y <= r.maxY(); }

bool insideImage(const VisionRect& r) {
  return r.minX() >= 0 && r.minY() >= 0 && r.maxX() <= 1 + 1e-9 && r.maxY() <= 1 + 1e-9 && r.area() > 0;
}

// A check-in style banner, 800 x 400: dark wall, a white panel with black lettering near the top,
// a red disc below. Returns the lettering's box (bottom-left fractions) through `text`.
cv::Mat banner(VisionRect& text) {
  cv::Mat m(400, 800, CV_8UC3, cv::Scalar(120, 90, 70));
  cv::rectangle(m, cv::Rect(100, 30, 600, 90), cv::Scalar(240, 245, 245), cv::FILLED);
  int baseline = 0;
  const cv::Size size = cv::getTextSize("WELCOME GUESTS", cv::FONT_HERSHEY_SIMPLEX, 2.0, 5, &baseline);
  const cv::Point origin(125, 98);
  cv::putText(m, "WELCOME GUESTS", origin, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(20, 20, 20), 5, cv::LINE_AA);
  text = {origin.x / 800.0, 1 - origin.y / 400.0, size.width / 800.0, size.height / 400.0};
  cv::circle(m, cv::Point(600, 280), 60, cv::Scalar(30, 30, 230), cv::FILLED);
  return m;
}

TEST(ScenePhotos, ThePersonInDarknetsPersonPhotoIsAHuman) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(photo, samples::kPerson);
  // As it is (640 pixels wide, searched again doubled) and enlarged past the detector's working
  // size (searched on a smaller copy, the boxes scaled back).
  for (const double enlargement : {1.0, 4.0}) {
    SCOPED_TRACE(enlargement);
    cv::Mat rgb = photo;
    if (enlargement != 1) cv::resize(photo, rgb, cv::Size(), enlargement, enlargement, cv::INTER_CUBIC);
    const VisionResults r = service().perform(toImage(rgb), {.humanRectangles = true});
    ASSERT_FALSE(r.humanRectangles.empty());
    // She stands left of centre, her middle at about (0.36, 0.45) in bottom-left fractions.
    const VisionRect& best = r.humanRectangles[0];
    EXPECT_TRUE(contains(best, 0.36, 0.45)) << best.x << "," << best.y << " " << best.width << "x" << best.height;
    EXPECT_GT(best.height, 0.5);
    EXPECT_LT(best.height, 0.95);
    for (const VisionRect& h : r.humanRectangles) EXPECT_TRUE(insideImage(h));
  }
}

TEST(ScenePhotos, TheBannersLetteringIsOneTextBoxAndItIsSalient) {
  VisionRect lettering;
  const cv::Mat rgb = banner(lettering);
  const VisionResults r = service().perform(toImage(rgb), {.attentionSaliency = true, .textRectangles = true});
  ASSERT_EQ(r.textRectangles.size(), 1u);
  EXPECT_GT(intersectionOverUnion(r.textRectangles[0], lettering), 0.7);

  ASSERT_FALSE(r.salientObjects.empty());
  EXPECT_LE(r.salientObjects.size(), 3u);
  for (const VisionRect& s : r.salientObjects) EXPECT_TRUE(insideImage(s));
  // The most salient region is on the lettering.
  EXPECT_GT(intersectionOverUnion(r.salientObjects[0], lettering), 0.1);
}

TEST(ScenePhotos, AnEvenImageHasNothingSalientAndNoText) {
  const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar(128, 128, 128));
  const VisionResults r =
      service().perform(toImage(flat), {.humanRectangles = true, .humanBodyPose = true, .attentionSaliency = true, .textRectangles = true});
  EXPECT_TRUE(r.salientObjects.empty());
  EXPECT_TRUE(r.textRectangles.empty());
  EXPECT_TRUE(r.humanRectangles.empty());
  EXPECT_TRUE(r.humanBodyPoses.empty());
}

}  // namespace
}  // namespace veltrim::vision
