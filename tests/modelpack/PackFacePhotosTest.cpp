// The deep face analysis with the model pack's real models on scikit-image's astronaut photo
// (public domain): her broad smile, her open eyes, and a copy with her eyes painted shut.
#include <cmath>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "analysis/CheckinDeepFaceAnalyzer.h"
#include "imaging/ImageLoader.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/Model.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Her face box in the 512 x 512 photo, as a face detector gives it.
constexpr double kFaceX = 225, kFaceY = 117, kFaceSize = 125;

// The square face the deep face analysis feeds its models: `factor` times the face size, upright.
cv::Mat alignedFace(const cv::Mat& photo, int side, double factor) {
  const double s = side / (kFaceSize * factor);
  const cv::Mat m = (cv::Mat_<double>(2, 3) << s, 0, side / 2.0 - s * kFaceX, 0, s, side / 2.0 - s * kFaceY);
  cv::Mat out;
  cv::warpAffine(photo, out, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128));
  return out;
}

// The face mesh's landmarks (pixels of the 256 face), to know where to paint.
std::vector<cv::Point2f> meshLandmarks(const fs::path& resources, const cv::Mat& photo) {
  const auto model = ml::Model::load(resources / "FaceMeshBlendshapes.mlmodelc");
  const auto& constraint = *model->inputDescriptionsByName().at("image").imageConstraint;
  const cv::Mat face = alignedFace(photo, 256, 1.55);
  const auto out = model->prediction({{"image", ml::FeatureValue::image(imageFromMat(face), constraint)}});
  std::vector<cv::Point2f> points;
  const auto& l = out.at("landmarks");
  for (std::size_t i = 0; i + 2 < l.count(); i += 3) points.emplace_back(l[i], l[i + 1]);
  return points;
}

// The photo with both eyes painted over in skin colour, a dark line for the closed lids.
cv::Mat paintEyesShut(const cv::Mat& photo, const std::vector<cv::Point2f>& landmarks) {
  cv::Mat out = photo.clone();
  const double s = 256 / (kFaceSize * 1.55);
  auto toPhoto = [&](cv::Point2f p) {
    return cv::Point2f(static_cast<float>((p.x - 128) / s + kFaceX), static_cast<float>((p.y - 128) / s + kFaceY));
  };
  for (const auto& contour : {CheckinDeepFaceAnalyzer::rightEyeContour, CheckinDeepFaceAnalyzer::leftEyeContour}) {
    std::vector<cv::Point2f> pts;
    for (int i : contour) pts.push_back(toPhoto(landmarks[static_cast<std::size_t>(i)]));
    cv::Point2f c(0, 0);
    for (const auto& p : pts) c += p / 16.f;
    std::vector<cv::Point> lid, big;
    for (const auto& p : pts) big.emplace_back((p - c) * 1.35f + c);
    for (int i = 0; i <= 8; ++i) lid.emplace_back(pts[static_cast<std::size_t>(i)]);
    const cv::Vec3b skin = photo.at<cv::Vec3b>(static_cast<int>(c.y + 14), static_cast<int>(c.x));
    cv::fillPoly(out, std::vector<std::vector<cv::Point>>{big}, cv::Scalar(skin[0], skin[1], skin[2]), cv::LINE_AA);
    cv::polylines(out, std::vector<std::vector<cv::Point>>{lid}, false, cv::Scalar(60, 40, 35), 2, cv::LINE_AA);
  }
  return out;
}

class PackFacePhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = testing::modelPackResources();
    if (resources_.empty()) GTEST_SKIP() << "model pack not installed in the build: scripts/setup.sh builds it";
    if (!fs::exists(kAstronaut)) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const Image loaded = ImageLoader::loadOrientedImage(kAstronaut, 1024);
    photo_ = matView(loaded).clone();
    analyzer_ = std::make_unique<CheckinDeepFaceAnalyzer>(testing::modelPackLocator(resources_));
  }

  DeepFaceSignals analyze(const cv::Mat& photo) {
    // The face box as the vision layer gives it: fractions, origin bottom-left.
    const double w = photo.cols, h = photo.rows;
    const vision::VisionRect box{(kFaceX - kFaceSize / 2) / w, (h - kFaceY - kFaceSize / 2) / h, kFaceSize / w,
                                 kFaceSize / h};
    auto signals = analyzer_->analyzeFace(imageFromMat(photo), box, 0);
    EXPECT_TRUE(signals);
    return signals.value_or(DeepFaceSignals{});
  }

  fs::path resources_;
  cv::Mat photo_;
  std::unique_ptr<CheckinDeepFaceAnalyzer> analyzer_;
};

TEST_F(PackFacePhotos, SmilingFaceWithOpenEyes) {
  const auto summary = analyzer_->loadedModelSummary();
  EXPECT_TRUE(summary.faceMesh && summary.eyeState && summary.expression);
  const DeepFaceSignals d = analyze(photo_);
  EXPECT_GT(d.presenceScore, 0.9);
  EXPECT_LT(d.eyeBlinkLeft, 0.2);
  EXPECT_LT(d.eyeBlinkRight, 0.2);
  EXPECT_GT(d.meshLeftEAR, 0.25);
  EXPECT_GT(d.meshRightEAR, 0.25);
  EXPECT_GE(d.mouthSmile, 0.44);  // a strong smile
  EXPECT_LT(d.jawOpen, 0.1);      // lips apart over the teeth, the jaw not dropped
  EXPECT_LT(d.eyeGazeDeviation, 0.2);
  EXPECT_GT(d.ocecLeftOpenProb.value_or(0), 0.8);
  EXPECT_GT(d.ocecRightOpenProb.value_or(0), 0.8);
  EXPECT_GT(d.exprHappyProb.value_or(0), 0.6);
  EXPECT_GT(d.exprValence.value_or(0), 0.5);
  EXPECT_LT(d.exprNegativeProb.value_or(1), 0.2);
}

TEST_F(PackFacePhotos, EyesPaintedShutReadAsClosed) {
  const DeepFaceSignals d = analyze(paintEyesShut(photo_, meshLandmarks(resources_, photo_)));
  EXPECT_GT(d.presenceScore, 0.9);
  EXPECT_LT(d.ocecLeftOpenProb.value_or(1), 0.3);
  EXPECT_LT(d.ocecRightOpenProb.value_or(1), 0.3);
  EXPECT_GT(d.eyeBlinkLeft, 0.5);
  EXPECT_GT(d.eyeBlinkRight, 0.5);
  EXPECT_LT(d.meshLeftEAR, 0.2);
  EXPECT_LT(d.meshRightEAR, 0.2);
}

}  // namespace
}  // namespace veltrim
