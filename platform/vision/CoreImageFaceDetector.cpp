#include "platform/vision/detail/CoreImageFaceDetector.h"

#include <opencv2/imgproc.hpp>
#include <optional>

#include "platform/vision/detail/CascadeRunner.h"
#include "platform/vision/detail/FaceDetector.h"
#include "platform/vision/detail/VisionFrames.h"

namespace veltrim::vision {

namespace {

constexpr int kPatch = 160;
constexpr int kMinFacePixels = 20;
// A face needs 5 agreeing cascade windows: as many as confirm a face for the vision detector,
// half of what it takes there alone.
constexpr int kFaceNeighbours = 5;

// Parts of the 160-pixel face patch (top-left pixels) where each feature is looked for.
const cv::Rect kEyeBand[2] = {cv::Rect(10, 27, 75, 61), cv::Rect(75, 27, 75, 61)};  // image-left, image-right
const cv::Rect kMouthBand(19, 93, 122, 67);
constexpr int kEyeNeighbours = 3;
// Eyes measure 23-42 pixels on the patch; a larger "eye" is the whole socket of an eye without one.
constexpr int kMaxEye = 48;
// The smile cascade fires on any mouth at low counts; measured on 160-pixel patches: a broad smile
// with teeth about 380, a closed-lip smile about 260, a neutral small face about 50.
constexpr int kSmileNeighbours = 300;

std::optional<cv::Point2d> strongest(cv::CascadeClassifier* cascade, const cv::Mat& patch, const cv::Rect& band,
                                     double scaleFactor, int neighbours, cv::Size minSize, cv::Size maxSize) {
  if (!cascade) return std::nullopt;
  std::vector<cv::Rect> found;
  std::vector<int> counts;
  cascade->detectMultiScale(patch(band), found, counts, scaleFactor, neighbours, 0, minSize, maxSize);
  std::optional<cv::Point2d> best;
  int bestCount = -1;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (counts[i] > bestCount) {
      bestCount = counts[i];
      best = cv::Point2d(band.x + found[i].x + found[i].width / 2.0, band.y + found[i].y + found[i].height / 2.0);
    }
  return best;
}

}  // namespace

std::vector<CoreImageFace> detectCoreImageFaces(const cv::Mat& grey, const VisionResources& resources) {
  if (grey.cols < kMinFacePixels || grey.rows < kMinFacePixels) return {};
  cv::CascadeClassifier* eyeCascade = resources.cascade("haarcascade_eye.xml");
  // Glasses hide eyes from the plain eye cascade; its sibling trained with glasses gets a second look.
  cv::CascadeClassifier* glassesCascade = resources.cascade("haarcascade_eye_tree_eyeglasses.xml");
  cv::CascadeClassifier* smileCascade = resources.cascade("haarcascade_smile.xml");

  const double H = grey.rows;
  std::vector<CoreImageFace> faces;
  for (const CascadeHit& hit : frontalCascadeHits(grey, resources)) {
    if (hit.neighbours < kFaceNeighbours) continue;
    const cv::Mat region = clippedRegion(grey, hit.box);
    if (region.cols < 4 || region.rows < 4) continue;
    const cv::Rect2d& box = hit.box;
    cv::Mat patch;
    // Not equalised: equalising hides eyes behind glasses from the eye cascades.
    cv::resize(region, patch, cv::Size(kPatch, kPatch), 0, 0, region.cols > kPatch ? cv::INTER_AREA : cv::INTER_LINEAR);
    const double toImage = box.width / static_cast<double>(kPatch);
    auto toBottomLeft = [&](const cv::Point2d& p) {
      return VisionPoint{box.x + p.x * toImage, H - (box.y + p.y * toImage)};
    };

    CoreImageFace face;
    const cv::Rect2d reported = reportedBoxFromShapeBox(shapeBoxFromFrontalCascadeBox(box));
    face.bounds = {reported.x, H - reported.y - reported.height, reported.width, reported.height};

    for (int i = 0; i < 2; ++i) {
      auto eye = strongest(eyeCascade, patch, kEyeBand[i], 1.05, kEyeNeighbours, cv::Size(14, 14), cv::Size(kMaxEye, kMaxEye));
      if (!eye) eye = strongest(glassesCascade, patch, kEyeBand[i], 1.05, kEyeNeighbours, cv::Size(14, 14), cv::Size(kMaxEye, kMaxEye));
      // The band on the image's left holds the subject's right eye.
      if (i == 0) {
        face.rightEyeClosed = !eye;
        if (eye) face.rightEyePosition = toBottomLeft(*eye);
      } else {
        face.leftEyeClosed = !eye;
        if (eye) face.leftEyePosition = toBottomLeft(*eye);
      }
    }
    auto mouth = strongest(smileCascade, patch, kMouthBand, 1.08, kSmileNeighbours, cv::Size(45, 20), cv::Size(122, 67));
    face.hasSmile = mouth.has_value();
    if (mouth) face.mouthPosition = toBottomLeft(*mouth);
    faces.push_back(face);
  }
  return faces;
}

}  // namespace veltrim::vision
