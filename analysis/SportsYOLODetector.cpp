#include "analysis/SportsYOLODetector.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/image/ImageOps.h"
#include "platform/numeric/Clamp.h"

namespace veltrim {

namespace {

constexpr double kSide = 640;

// Decoder thresholds: a row must win with at least this score, then pass its class's threshold.
constexpr double kDecodeScore = 0.15;
constexpr double kMinBoxFraction = 0.004;
constexpr double kPersonScore = 0.28;
constexpr double kBallScore = 0.16;
constexpr double kSecondLookBallScore = 0.22;
constexpr double kFurnitureScore = 0.24;

// Second look: the centre 70 % of the image, from 15 % in and 18 % down.
constexpr double kLookX = 0.15, kLookY = 0.18, kLookSide = 0.7;
constexpr int kMinLookPixels = 200;

constexpr double kPoseScore = 0.3;
constexpr double kMinPoseBoxPixels = 6;
constexpr int kPoseChannels = 56;
constexpr double kPoseSuppressIoU = 0.5;
constexpr std::size_t kMaxPoses = 30;
constexpr int kJoints = 17;

const char* labelOf(int classId) {
  switch (classId) {
    case SportsYOLODetector::cocoPerson:
      return "person";
    case SportsYOLODetector::cocoBench:
      return "bench";
    case SportsYOLODetector::cocoSportsBall:
      return "sports_ball";
    default:
      return "chair";
  }
}

NormalizedRect fromLetterbox(double left, double top, double right, double bottom,
                             const SportsYOLODetector::LetterboxInfo& lb) {
  return NormalizedRect{(left - lb.padX) / lb.drawW, (top - lb.padY) / lb.drawH, (right - lb.padX) / lb.drawW,
                        (bottom - lb.padY) / lb.drawH}
      .clamped();
}

}  // namespace

// A network per concurrent analysis: with one OpenCV thread per analysis, taking turns on one
// network kept three analyses waiting on it (about 0.8 s of each photo). Each copy of the pack's
// detector costs some 75 MB of working memory, three well within the cull's bound.
SportsYOLODetector::SportsYOLODetector(ModelLocator locator)
    : models_(std::move(locator), {{"SportsDetector.mlmodelc", "SPORTS_DETECTOR_MODEL_PATH", "image"},
                                   {"SportsPose.mlmodelc", "SPORTS_POSE_MODEL_PATH", "image"}}) {}

bool SportsYOLODetector::isAvailable() const {
  return det().model != nullptr;
}

std::optional<SportsYOLODetector::LetterboxInfo> SportsYOLODetector::makeLetterbox640(const Image& image) {
  const double w = image.width(), h = image.height();
  if (!(w > 4 && h > 4)) return std::nullopt;
  LetterboxInfo lb;
  const double scale = std::min(kSide / h, kSide / w);
  lb.drawW = w * scale;
  lb.drawH = h * scale;
  lb.padX = (kSide - lb.drawW) * 0.5;
  lb.padY = (kSide - lb.drawH) * 0.5;
  const Canvas grey{640, 640, 4, {114, 114, 114, 255}};
  lb.image = drawImageInRect(image, grey, lb.padX, lb.padY, lb.drawW, lb.drawH, Interpolation::high);
  if (lb.image.empty()) return std::nullopt;
  return lb;
}

std::optional<PixelRect> SportsYOLODetector::secondLookRect(int width, int height) {
  using numeric::roundHalfAwayFromZero;
  const PixelRect look{static_cast<int>(roundHalfAwayFromZero(width * kLookX)),
                       static_cast<int>(roundHalfAwayFromZero(height * kLookY)),
                       static_cast<int>(roundHalfAwayFromZero(width * kLookSide)),
                       static_cast<int>(roundHalfAwayFromZero(height * kLookSide))};
  if (look.width < kMinLookPixels || look.height < kMinLookPixels) return std::nullopt;
  return look;
}

std::optional<std::vector<YOLODetection>> SportsYOLODetector::decodeDetections(const ml::MultiArray& coordinates,
                                                                               const ml::MultiArray& confidence,
                                                                               const LetterboxInfo& lb) {
  std::vector<YOLODetection> out;
  // What a model may legitimately say about finding nothing: no rows, or too few classes to read.
  if (coordinates.rank() == 0) return out;
  const int n = coordinates.dim(0);
  if (n < 1) return out;
  if (confidence.rank() >= 2 && confidence.dim(1) < 60) return out;
  // Every other form is checked in full before a single element is read: a 2-D "coordinates" of at
  // least 4 columns and a 2-D "confidence" with a row for each of its rows. Anything else is a
  // failed run, never a read past the arrays.
  if (coordinates.rank() != 2 || coordinates.dim(1) < 4) return std::nullopt;
  if (confidence.rank() != 2 || confidence.dim(0) < n) return std::nullopt;

  const float* box = coordinates.data();
  const float* score = confidence.data();
  const auto bs0 = coordinates.strides()[0], bs1 = coordinates.strides()[1];
  const auto cs0 = confidence.strides()[0], cs1 = confidence.strides()[1];
  for (int i = 0; i < n; ++i) {
    const auto classScore = [&](int c) { return score[i * cs0 + c * cs1]; };
    int winner = -1;
    float best = 0;
    if (classScore(cocoPerson) > 0) {
      winner = cocoPerson;
      best = classScore(cocoPerson);
    }
    for (int c : {cocoBench, cocoSportsBall, cocoChair}) {
      if (classScore(c) > best) {  // strictly: a tie keeps the earlier class
        winner = c;
        best = classScore(c);
      }
    }
    if (winner < 0 || !(best >= kDecodeScore)) continue;
    const double cx = box[i * bs0], cy = box[i * bs0 + bs1];
    const double w = box[i * bs0 + 2 * bs1], h = box[i * bs0 + 3 * bs1];
    if (!(w > kMinBoxFraction && h > kMinBoxFraction)) continue;
    const NormalizedRect r = fromLetterbox(cx * kSide - w * kSide * 0.5, cy * kSide - h * kSide * 0.5,
                                           cx * kSide + w * kSide * 0.5, cy * kSide + h * kSide * 0.5, lb);
    if (!(r.width() > kMinBoxFraction && r.height() > kMinBoxFraction)) continue;
    out.push_back(YOLODetection{winner, labelOf(winner), static_cast<double>(best), r});
  }
  return out;
}

std::optional<std::vector<YOLOPosePerson>> SportsYOLODetector::decodePoses(const ml::MultiArray& predictions,
                                                                           const LetterboxInfo& lb) {
  // [1, channels, N]: checked in full (rank, a batch to read, enough channels) before any read.
  if (predictions.rank() != 3 || predictions.dim(0) < 1 || predictions.dim(1) < kPoseChannels) return std::nullopt;
  const int n = predictions.dim(2);
  const float* data = predictions.data();
  const auto s1 = predictions.strides()[1], s2 = predictions.strides()[2];

  std::vector<YOLOPosePerson> candidates;
  for (int i = 0; i < n; ++i) {
    const auto at = [&](int c) { return static_cast<double>(data[i * s2 + c * s1]); };
    const double score = at(4);
    if (!(score >= kPoseScore)) continue;
    const double cx = at(0), cy = at(1), w = at(2), h = at(3);
    if (!(w > kMinPoseBoxPixels && h > kMinPoseBoxPixels)) continue;
    const NormalizedRect box = fromLetterbox(cx - w * 0.5, cy - h * 0.5, cx + w * 0.5, cy + h * 0.5, lb);
    if (!(box.width() > 0.01 && box.height() > 0.015)) continue;
    YOLOPosePerson person{score, box, {}};
    person.keypoints.reserve(kJoints);
    for (int k = 0; k < kJoints; ++k) {
      // fmin: a NaN coordinate becomes 1, then the floor 0 applies.
      const double x = std::max(0.0, std::fmin((at(5 + 3 * k) - lb.padX) / lb.drawW, 1.0));
      const double y = std::max(0.0, std::fmin((at(6 + 3 * k) - lb.padY) / lb.drawH, 1.0));
      person.keypoints.push_back({x, y, at(7 + 3 * k)});
    }
    candidates.push_back(std::move(person));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const YOLOPosePerson& a, const YOLOPosePerson& b) { return a.confidence > b.confidence; });

  std::vector<YOLOPosePerson> kept;
  for (auto& candidate : candidates) {
    if (kept.size() >= kMaxPoses) break;
    const bool duplicate = std::any_of(
        kept.begin(), kept.end(), [&](const YOLOPosePerson& k) { return candidate.box.iou(k.box) > kPoseSuppressIoU; });
    if (!duplicate) kept.push_back(std::move(candidate));
  }
  return kept;
}

std::optional<std::vector<YOLODetection>> SportsYOLODetector::runObjectDetector(const LetterboxInfo& lb) const {
  try {
    const auto outputs = det().model->prediction({{"image", ml::FeatureValue::image(lb.image, *det().imageConstraint)},
                                                 {"confidenceThreshold", ml::FeatureValue::scalar(0.15)},
                                                 {"iouThreshold", ml::FeatureValue::scalar(0.45)}});
    const auto coordinates = outputs.find("coordinates");
    const auto confidence = outputs.find("confidence");
    if (coordinates == outputs.end() || confidence == outputs.end()) return std::nullopt;
    return decodeDetections(coordinates->second, confidence->second, lb);
  } catch (const std::exception&) {
    return std::nullopt;  // a failed prediction is a failed run: the scene says the detector did not run
  }
}

std::optional<std::vector<YOLOPosePerson>> SportsYOLODetector::runPoseDetector(const LetterboxInfo& lb) const {
  try {
    const auto outputs =
        pose().model->prediction({{"image", ml::FeatureValue::image(lb.image, *pose().imageConstraint)}});
    const auto predictions = outputs.find("predictions");
    if (predictions == outputs.end()) return std::nullopt;
    return decodePoses(predictions->second, lb);
  } catch (const std::exception&) {
    return std::nullopt;  // a failed prediction is a failed run: no poses, usedPose false
  }
}

std::vector<YOLODetection> SportsYOLODetector::secondLookForBalls(const Image& image) const {
  std::vector<YOLODetection> balls;
  const auto look = secondLookRect(image.width(), image.height());
  if (!look) return balls;
  const auto lb = makeLetterbox640(cropImage(image, *look));
  const auto detections = lb ? runObjectDetector(*lb) : std::nullopt;
  if (!detections) return balls;
  for (const auto& d : *detections) {
    if (d.classId != cocoSportsBall || !(d.confidence >= kSecondLookBallScore)) continue;
    // Back to the whole image through the nominal fractions, not the rounded pixels.
    const NormalizedRect r{d.box.left * kLookSide + kLookX, d.box.top * kLookSide + kLookY,
                           d.box.right * kLookSide + kLookX, d.box.bottom * kLookSide + kLookY};
    balls.push_back(YOLODetection{cocoSportsBall, labelOf(cocoSportsBall), d.confidence, r.clamped()});
  }
  return balls;
}

SportsYOLOScene SportsYOLODetector::analyze(const Image& image, bool runPose, bool lookForBalls) {
  if (!det().model && !pose().model) return SportsYOLOScene::empty();
  const auto lb = makeLetterbox640(image);
  if (!lb) return SportsYOLOScene::empty();

  SportsYOLOScene scene;
  if (det().usable()) {
    if (auto detections = runObjectDetector(*lb)) {
      scene.usedYOLO = true;
      for (auto& d : *detections) {
        if (d.classId == cocoPerson) {
          if (d.confidence >= kPersonScore) scene.persons.push_back(std::move(d));
        } else if (d.classId == cocoSportsBall) {
          if (d.confidence >= kBallScore) scene.balls.push_back(std::move(d));
        } else if (d.confidence >= kFurnitureScore) {
          scene.chairsAndBenches.push_back(std::move(d));
        }
      }
      if (lookForBalls && scene.balls.empty()) scene.balls = secondLookForBalls(image);
    }
  }
  if (runPose && pose().usable()) {
    if (auto poses = runPoseDetector(*lb)) {
      scene.poses = std::move(*poses);
      scene.usedPose = true;
    }
  }
  return scene;
}

}  // namespace veltrim
