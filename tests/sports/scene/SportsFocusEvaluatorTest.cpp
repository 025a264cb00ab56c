/*
 * Tests focus measurement in layers: grey bytes to sharpness metrics, an image region to the same
 * metrics, the surroundings of a subject to one background value, and finally all of these to a
 * grade. The metrics are held against an OpenCV computation first. Later tests use them as their
 * own yardstick, so when the first group fails, failures further down may only be its echo. Grades
 * are tested both from plain numbers handed to classify and from synthetic photos that pass
 * through the whole chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "sports/scene/SportsFocusEvaluator.h"
#include "tests/sports/scene/SceneImages.h"

namespace veltrim {
namespace {

namespace focus = SportsFocusEvaluator;
using focus::RegionSharpnessMetrics;
using namespace testing::scene;

// Goes row by row through ptr(y), so the result holds exactly rows x cols bytes even if the matrix
// has padding between its rows.
std::vector<std::uint8_t> bytesOf(const cv::Mat& grey) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < grey.rows; ++y) out.insert(out.end(), grey.ptr<std::uint8_t>(y), grey.ptr<std::uint8_t>(y) + grey.cols);
  return out;
}

cv::Mat greyOf(const cv::Mat& rgb) {
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

// The oracle: OpenCV's 3 x 3 Gaussian (1 2 1 / 4 each way) and Sobel on the same interior.
RegionSharpnessMetrics referenceMetrics(const cv::Mat& grey) {
  cv::Mat f, smooth, gx, gy;
  grey.convertTo(f, CV_64F);
  cv::GaussianBlur(f, smooth, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
  cv::Sobel(smooth, gx, CV_64F, 1, 0, 3);
  cv::Sobel(smooth, gy, CV_64F, 0, 1, 3);
  std::vector<double> magnitudes;
  double ex = 0, ey = 0;
  // Starting two pixels in keeps border handling out of the comparison: Sobel at 2 reads smoothed
  // pixels 1 to 3, and those read greys 0 to 4.
  for (int y = 2; y <= grey.rows - 3; ++y)
    for (int x = 2; x <= grey.cols - 3; ++x) {
      const double a = gx.at<double>(y, x), b = gy.at<double>(y, x);
      magnitudes.push_back(std::hypot(a, b));
      ex += a * a;
      ey += b * b;
    }
  std::sort(magnitudes.begin(), magnitudes.end(), std::greater<>());
  // The strongest 15 percent count, rounded down but at least one: 7 x 11 pixels leave 3 x 7 = 21
  // magnitudes, and 3.15 becomes 3.
  const std::size_t k = std::max<std::size_t>(static_cast<std::size_t>(0.15 * magnitudes.size()), 1);
  double m = 0;
  for (std::size_t i = 0; i < k; ++i) m += magnitudes[i];
  m /= static_cast<double>(k);
  // The first value maps the mean edge strength into 0 to 1, with a mean of 90 giving 0.5. The
  // second compares the weaker gradient direction with the stronger one: near 0 the edges all run
  // one way, near 1 they are balanced. An image without gradients gets 1, which also avoids
  // dividing zero by zero.
  return {m / (m + 90), std::max(ex, ey) <= 1e-6 ? 1.0 : std::sqrt(std::min(ex, ey) / std::max(ex, ey))};
}

TEST(SportsFocusMetrics, MatchTheOpenCvReferenceOnRandomImages) {
  // 6 x 6 has exactly 4 magnitudes and k = 1: the single strongest edge decides.
  for (const cv::Size size : {cv::Size(6, 6), cv::Size(7, 11), cv::Size(40, 25), cv::Size(220, 220)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const cv::Mat grey = greyOf(blockNoise(size.width, size.height, 2, size.area()));
    const RegionSharpnessMetrics got = focus::computeMetricsFromGrayscale(bytesOf(grey), size.width, size.height);
    const RegionSharpnessMetrics want = referenceMetrics(grey);
    EXPECT_NEAR(got.sharpness, want.sharpness, 1e-12);
    EXPECT_NEAR(got.directionalRatio, want.directionalRatio, 1e-12);
  }
}

TEST(SportsFocusMetrics, TableOfPatterns) {
  // Bands 3 pixels wide. When they follow x, nothing changes down a column, so the vertical
  // gradient energy is zero and the ratio must be exactly 0; following y gives the mirror case.
  const auto stripes = [](int w, int h, bool alongColumns) {
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.at<std::uint8_t>(y, x) = ((alongColumns ? x : y) / 3) % 2 ? 220 : 30;
    return m;
  };
  cv::Mat checker(60, 60, CV_8UC1);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) checker.at<std::uint8_t>(y, x) = ((x / 4) + (y / 4)) % 2 ? 220 : 30;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int width, height;
    double minSharpness, maxSharpness, minRatio, maxRatio;
  };
  // Equal lower and upper bounds demand an exact value. The 5 x 100 row passes the right 500
  // bytes, so only its width can make it neutral, while the checkerboard row passes 3600 bytes for
  // 60 x 59 = 3540 pixels.
  const std::vector<Case> cases = {
      {"5 x 100 is too narrow", std::vector<std::uint8_t>(500, 128), 5, 100, 0, 0, 1, 1},
      {"bytes not width x height", bytesOf(checker), 60, 59, 0, 0, 1, 1},
      {"uniform", std::vector<std::uint8_t>(60 * 60, 90), 60, 60, 0, 0, 1, 1},
      {"stripes from top to bottom", bytesOf(stripes(60, 60, true)), 60, 60, 0.5, 1, 0, 0},
      {"stripes from left to right", bytesOf(stripes(60, 60, false)), 60, 60, 0.5, 1, 0, 0},
      {"checkerboard", bytesOf(checker), 60, 60, 0.5, 1, 0.97, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegionSharpnessMetrics m = focus::computeMetricsFromGrayscale(c.bytes, c.width, c.height);
    EXPECT_GE(m.sharpness, c.minSharpness);
    EXPECT_LE(m.sharpness, c.maxSharpness);
    EXPECT_GE(m.directionalRatio, c.minRatio);
    EXPECT_LE(m.directionalRatio, c.maxRatio);
  }
}

TEST(SportsRegionSharpness, LargeRegionIsMeasuredOnItsCentredPatchAtFullResolution) {
  // A 300 x 500 pixel region, textured only where its centred 220 x 220 patch lies.
  cv::Mat scene = flat(1000, 800, {128, 128, 128});
  // The region's centre is (250, 350); going back 110 pixels each way gives the patch corner (140,
  // 240). Everything around the patch is flat grey, so a shifted or scaled-down crop would give
  // other metrics than the direct crop below.
  const cv::Rect region(100, 100, 300, 500), patch(140, 240, 220, 220);
  blockNoise(220, 220, 3).copyTo(scene(patch));
  const Image image = toImage(scene);
  const auto fraction = [&](const cv::Rect& r) {
    return NormalizedRect{r.x / 1000.0, r.y / 800.0, (r.x + r.width) / 1000.0, (r.y + r.height) / 800.0};
  };
  const RegionSharpnessMetrics whole = focus::measureRegionSharpness(image, fraction(region), 220);
  const RegionSharpnessMetrics direct =
      focus::computeMetricsFromGrayscale(bytesOf(greyOf(scene(patch))), patch.width, patch.height);
  EXPECT_GT(whole.sharpness, 0.5);
  EXPECT_DOUBLE_EQ(whole.sharpness, direct.sharpness);
  EXPECT_DOUBLE_EQ(whole.directionalRatio, direct.directionalRatio);
  // With a 200-pixel cap the patch holds only texture too, and measures the same as its own crop.
  const cv::Rect patch200(150, 250, 200, 200);
  EXPECT_EQ(focus::measureRegionSharpness(image, fraction(region), 200),
            focus::computeMetricsFromGrayscale(bytesOf(greyOf(scene(patch200))), 200, 200));
}

TEST(SportsRegionSharpness, RegionsTooSmallOrOutsideAreNeutral) {
  const Image textured = toImage(blockNoise(400, 300, 3));
  // No sharpness and no preferred direction: a ratio of 1 cannot be mistaken for motion blur,
  // which shows as a low ratio.
  const RegionSharpnessMetrics neutral{0, 1};
  struct Case {
    std::string name;
    Image image;
    NormalizedRect region;
  };
  // On the 400 x 300 image the thin regions are 4 pixels wide and 3 pixels high. The corner case
  // starts at pixel (394, 294) and keeps 6 x 6 pixels, which computeMetricsFromGrayscale would
  // still measure, so the region function has a stricter minimum of its own.
  const std::vector<Case> cases = {
      {"0.01 wide", textured, {0.4, 0.2, 0.41, 0.8}},
      {"0.01 high", textured, {0.2, 0.4, 0.8, 0.41}},
      {"image 15 pixels wide", toImage(blockNoise(15, 300, 3)), {0, 0, 1, 1}},
      {"wholly beyond the right edge", textured, {1.2, 0.2, 1.6, 0.8}},
      {"crop clipped to 6 pixels at the corner", textured, {0.985, 0.98, 1.5, 1.5}},
      {"inverted", textured, {0.8, 0.8, 0.2, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(focus::measureRegionSharpness(c.image, c.region), neutral);
  }
  // A region reaching past the frame is measured on its part inside.
  EXPECT_EQ(focus::measureRegionSharpness(textured, {0.5, 0.5, 1.7, 1.9}),
            focus::measureRegionSharpness(textured, {0.5, 0.5, 1, 1}));
}

TEST(SportsRegionSharpness, TranslucentPixelsCountAsDrawnOverBlack) {
  cv::Mat rgba(100, 100, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  // Both halves have the same white colour values and differ in alpha alone. The measured region
  // spans pixels 30 to 70 and so straddles the edge at 50; a conversion that dropped alpha would
  // see no edge.
  rgba(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(255, 255, 255, 255));
  const Image image = imageFromMat(rgba);
  // Opaque white beside transparent white: a hard edge over black, not a flat white patch.
  EXPECT_GT(focus::measureRegionSharpness(image, {0.3, 0.3, 0.7, 0.7}).sharpness, 0.5);
}

TEST(SportsBackgroundSharpness, MedianOfTheRegionsBesideAndAbove) {
  cv::Mat scene = gaussianBlurred(blockNoise(1000, 1000, 3), 6);
  // A subject touching the top leaves no region above it: left (sharp) and right (blurred) count.
  blockNoise(260, 400, 3).copyTo(scene(cv::Rect(20, 20, 260, 400)));
  const Image image = toImage(scene);
  const NormalizedRect subject{0.3, 0.02, 0.5, 0.62};
  // The pasted noise covers pixels 20 to 280 across and 20 to 420 down, which includes this whole
  // left region of 20 to 260 by 20 to 350. The right region sees only the blurred scene.
  const double left = focus::measureRegionSharpness(image, {0.02, 0.02, 0.26, 0.35}, 200).sharpness;
  const double right = focus::measureRegionSharpness(image, {0.54, 0.02, 0.85, 0.35}, 200).sharpness;
  // Without a clear difference between the two sides, the next check could not tell the larger
  // value from the smaller one or from their mean.
  ASSERT_GT(left, right + 0.2);
  EXPECT_DOUBLE_EQ(focus::measureBackgroundSharpness(image, subject), left);  // the larger of two
  // A subject from 0.05 to 0.95 both ways leaves no region 0.08 wide and high.
  EXPECT_EQ(focus::measureBackgroundSharpness(image, {0.05, 0.05, 0.95, 0.95}), 0);
}

SportsFocusConfig settings(double soft = 0.35) {
  SportsFocusConfig c;
  c.sharpThreshold = 0.52;
  c.softThreshold = soft;
  c.backFocusRatio = 1.35;
  c.motionBlurThreshold = 0.35;
  return c;
}

TEST(SportsFocusClassify, TableOfVerdicts) {
  struct Case {
    std::string name;
    double head, body, background;
    std::optional<double> quality;
    double ratio, soft;
    double subject, score;
    bool backFocus, motion;
    FocusGrade grade;
  };
  // In the first row the background 0.8 exceeds 1.35 x 0.5 = 0.675, so the score is cut to 0.275.
  // The second row lowers the soft limit to 0.2, which 0.275 would pass, yet back focus still
  // forces outOfFocus. In the third, 0.44 exceeds 1.35 x 0.3 = 0.405 but misses the absolute
  // floor. The head row gives 0.6 x 0.7 + 0.4 x 0.2 = 0.5, just under the sharp limit 0.52. With a
  // capture quality the subject becomes 0.8 x 0.5 + 0.2 x 1 = 0.6.
  const std::vector<Case> cases = {
      {"back focus", 0.5, 0.5, 0.8, {}, 1, 0.35, 0.5, 0.55 * 0.5, true, false, FocusGrade::outOfFocus},
      {"back focus is never soft", 0.5, 0.5, 0.8, {}, 1, 0.2, 0.5, 0.55 * 0.5, true, false, FocusGrade::outOfFocus},
      {"background below 0.45 is no back focus", 0.3, 0.3, 0.44, {}, 1, 0.2, 0.3, 0.3, false, false, FocusGrade::soft},
      {"motion blur", 0.6, 0.6, 0, {}, 0.2, 0.35, 0.6, 0.72 * 0.6, false, true, FocusGrade::soft},
      {"too sharp for motion blur", 0.63, 0.63, 0, {}, 0.2, 0.35, 0.63, 0.63, false, false, FocusGrade::sharp},
      {"both factors", 0.4, 0.4, 0.9, {}, 0.1, 0.1, 0.4, 0.4 * 0.55 * 0.72, true, true, FocusGrade::outOfFocus},
      {"head weighs 0.6", 0.7, 0.2, 0, {}, 1, 0.35, 0.5, 0.5, false, false, FocusGrade::soft},
      {"soft floor", 0.3, 0.3, 0, {}, 1, 0.35, 0.3, 0.3, false, false, FocusGrade::outOfFocus},
      {"quality above 1 counts as 1", 0.5, 0.5, 0, 1.4, 1, 0.35, 0.6, 0.6, false, false, FocusGrade::sharp},
      {"negative quality counts as 0", 0.5, 0.5, 0, -0.3, 1, 0.35, 0.4, 0.4, false, false, FocusGrade::soft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FocusAssessment a = focus::classify(c.head, c.body, c.background, c.quality, c.ratio, settings(c.soft));
    EXPECT_DOUBLE_EQ(a.headSharpness, c.head);
    EXPECT_DOUBLE_EQ(a.bodySharpness, c.body);
    EXPECT_NEAR(a.subjectSharpness, c.subject, 1e-12);
    EXPECT_DOUBLE_EQ(a.backgroundSharpness, c.background);
    EXPECT_EQ(a.faceCaptureQuality, c.quality);  // stored as given, not clamped
    EXPECT_DOUBLE_EQ(a.directionalBlurRatio, c.ratio);
    EXPECT_EQ(a.backFocusDetected, c.backFocus);
    EXPECT_EQ(a.motionBlurDetected, c.motion);
    EXPECT_NEAR(a.focusScore, c.score, 1e-12);
    EXPECT_EQ(a.grade, c.grade);
  }
}

TEST(SportsSubjectFocus, SharpBackFocusedAndSmearedSubjects) {
  const NormalizedRect subject{0.35, 0.2, 0.65, 0.9};
  const cv::Rect subjectPixels(280, 120, 240, 420);  // of an 800 x 600 photo
  const cv::Mat sharp = blockNoise(800, 600, 3, 1);
  const cv::Mat soft = gaussianBlurred(blockNoise(800, 600, 3, 2), 5);
  struct Case {
    std::string name;
    cv::Mat background, person;
    FocusGrade grade;
    bool backFocus, motion;
  };
  // Sideways smearing flattens the horizontal gradients and leaves most of the vertical ones,
  // hence the low ratio. A subject sharpness of 0.57 alone would pass as sharp; the motion factor
  // brings it to about 0.72 x 0.57 = 0.41, between the limits 0.35 and 0.52.
  const std::vector<Case> cases = {
      {"sharp subject, soft background", soft, sharp, FocusGrade::sharp, false, false},
      {"soft subject, sharp background", sharp, soft, FocusGrade::outOfFocus, true, false},
      // Fine texture smeared over 41 pixels: subject sharpness about 0.57, directional ratio about 0.17.
      {"subject smeared sideways", soft, smearedSideways(blockNoise(800, 600, 2, 5), 41), FocusGrade::soft, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying a cv::Mat shares its pixels, and the cases reuse the same two images. Without the
    // clone, the first case would paste its sharp subject into the soft image that the second case
    // takes its person from.
    cv::Mat scene = c.background.clone();
    c.person(subjectPixels).copyTo(scene(subjectPixels));
    const FocusAssessment a = focus::evaluateSubjectFocus(toImage(scene), subject, std::nullopt, std::nullopt, settings());
    EXPECT_EQ(a.grade, c.grade) << "score " << a.focusScore << " subject " << a.subjectSharpness << " background "
                                << a.backgroundSharpness << " ratio " << a.directionalBlurRatio;
    EXPECT_EQ(a.backFocusDetected, c.backFocus);
    EXPECT_EQ(a.motionBlurDetected, c.motion);
  }
}

TEST(SportsSubjectFocus, GivenHeadBoxIsMeasuredInsteadOfTheTopOfTheSubject) {
  // The subject's top is soft; a sharp face sits lower, where the given head box is.
  cv::Mat scene = gaussianBlurred(blockNoise(800, 600, 3, 3), 5);
  // The head box below covers pixels 344 to 456 by 300 to 420, wholly inside this pasted square,
  // so no soft pixel dilutes its measurement.
  blockNoise(120, 120, 3, 4).copyTo(scene(cv::Rect(340, 300, 120, 120)));
  const Image image = toImage(scene);
  const NormalizedRect subject{0.35, 0.2, 0.65, 0.9};
  const FocusAssessment without = focus::evaluateSubjectFocus(image, subject, std::nullopt, std::nullopt, settings());
  const FocusAssessment with =
      focus::evaluateSubjectFocus(image, subject, NormalizedRect{0.43, 0.5, 0.57, 0.7}, std::nullopt, settings());
  EXPECT_LT(without.headSharpness, 0.3);
  EXPECT_GT(with.headSharpness, 0.6);
}

}  // namespace
}  // namespace veltrim
