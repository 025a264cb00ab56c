// The check-in face analysis on real photos with the vision layer on dlib and OpenCV alone (no
// model pack): two public-domain portraits with open eyes (the astronaut, smiling; Grace Hopper,
// in glasses) and copies with their eyes painted shut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "analysis/FaceAnalyzer.h"
#include "platform/image/ImageMat.h"
#include "platform/vision/VisionService.h"
#include "tests/platform/vision/SamplePhotos.h"
#include "tests/support/FakeAnalysisServices.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;
namespace samples = vision::samples;

// Both eyes painted over in the skin colour under them, with a dark line for the lashes of the
// shut lids, where the vision layer's own landmarks put the eyes.
Image paintEyesShut(vision::VisionService& vision, const Image& photo) {
  vision::VisionRequest request;
  request.faceLandmarks = true;
  const vision::VisionResults found = vision.perform(photo, request);
  cv::Mat out = matView(photo).clone();
  for (const vision::FaceObservation& face : found.faceLandmarks) {
    if (!face.landmarks) continue;
    for (const vision::FaceLandmarkRegion* eye : {&face.landmarks->leftEye, &face.landmarks->rightEye}) {
      std::vector<cv::Point2d> pts;
      for (const vision::VisionPoint& p : eye->pointsInImage(face.boundingBox, photo.width(), photo.height()))
        pts.emplace_back(p.x, photo.height() - p.y);  // to rows from the top
      if (pts.size() < 4) continue;
      cv::Point2d c(0, 0);
      double left = pts[0].x, right = pts[0].x;
      for (const cv::Point2d& p : pts) {
        c += p / static_cast<double>(pts.size());
        left = std::min(left, p.x);
        right = std::max(right, p.x);
      }
      const double width = right - left;
      const cv::Vec3b skin = out.at<cv::Vec3b>(static_cast<int>(c.y + 0.6 * width), static_cast<int>(c.x));
      cv::ellipse(out, cv::Point(c), cv::Size(static_cast<int>(0.7 * width), static_cast<int>(0.4 * width)), 0, 0, 360,
                  cv::Scalar(skin[0], skin[1], skin[2]), cv::FILLED, cv::LINE_AA);
      cv::line(out, cv::Point(static_cast<int>(left), static_cast<int>(c.y)),
               cv::Point(static_cast<int>(right), static_cast<int>(c.y)), cv::Scalar(60, 40, 35), 2, cv::LINE_AA);
    }
  }
  return imageFromMat(out);
}

QualityConfig withCoreImage(bool on) {
  QualityConfig config;
  config.useCoreImageBlinkDetector = on;
  return config;
}

class FaceAnalyzerPhoto : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const vision::VisionSettings settings = samples::debianOnly();
    services_ = testing::visionOnlyServices(vision::createVisionService(settings));
    if (!fs::exists(settings.shapePredictorPath))
      GTEST_SKIP() << "libdlib-data's 68-point model is not installed: " << settings.shapePredictorPath;
    if (!fs::exists(settings.haarCascadeDir)) GTEST_SKIP() << "opencv-data's cascades are not installed";
    const cv::Mat rgb = samples::readRgb(GetParam());
    if (rgb.empty()) GTEST_SKIP() << "sample photo " << GetParam() << " is not installed (scripts/setup.sh installs it)";
    photo_ = samples::toImage(rgb);
  }

  // The photo's one face, its eye ratios recorded with the test's results.
  FaceMetrics onlyFace(const Image& photo, const QualityConfig& config, const std::string& what) {
    const ImageFeatureExtraction r = FaceAnalyzer::analyze(photo, config, false, services_);
    EXPECT_EQ(r.faces.size(), 1u) << what;
    if (r.faces.empty()) return {};
    const FaceMetrics& f = r.faces.front();
    RecordProperty(what + " EAR left / right / effective",
                   std::to_string(f.leftEAR) + " / " + std::to_string(f.rightEAR) + " / " +
                       std::to_string(f.effectiveEAR));
    return f;
  }

  // Neither the detector nor the deep face models: the fusion rests on the landmark ratios.
  AnalysisServices services_;
  Image photo_;
};

TEST_P(FaceAnalyzerPhoto, OneFaceWithOpenEyes) {
  for (bool coreImage : {true, false}) {
    SCOPED_TRACE(coreImage ? "with Core Image flags" : "landmarks only");
    const FaceMetrics f = onlyFace(photo_, withCoreImage(coreImage), "open");
    EXPECT_TRUE(f.isEyeOpen);
    EXPECT_FALSE(f.isSleepyEye);
    EXPECT_FALSE(f.coreImageLeftClosed || f.coreImageRightClosed);
    EXPECT_GT(f.effectiveEAR, 0.25);  // well clear of the 0.19 threshold (measured 0.32 and 0.35)
    EXPECT_FALSE(f.isLookingAway.value_or(true));
  }
}

TEST_P(FaceAnalyzerPhoto, PaintedShutEyesAreClosed) {
  const Image painted = paintEyesShut(*services_.vision, photo_);
  for (bool coreImage : {true, false}) {
    SCOPED_TRACE(coreImage ? "with Core Image flags" : "landmarks only");
    const FaceMetrics f = onlyFace(painted, withCoreImage(coreImage), "painted shut");
    EXPECT_FALSE(f.isEyeOpen);
    EXPECT_LT(f.effectiveEAR, 0.19);  // measured 0.10 and 0.16: the lash line leaves a sliver
  }
}

INSTANTIATE_TEST_SUITE_P(Portraits, FaceAnalyzerPhoto, ::testing::Values(samples::kAstronaut, samples::kGraceHopper),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == samples::kAstronaut ? std::string("Astronaut")
                                                                    : std::string("GraceHopper");
                         });

}  // namespace
}  // namespace veltrim
