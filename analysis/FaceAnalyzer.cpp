#include "analysis/FaceAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "analysis/BitmapRendering.h"
#include "analysis/CheckinPoseAnalyzer.h"
#include "analysis/FaceAnalysisSteps.h"
#include "analysis/FaceDecisions.h"
#include "analysis/FaceRegions.h"
#include "platform/vision/VisionService.h"

namespace veltrim::FaceAnalyzer {

using vision::CoreImageFace;
using vision::FaceObservation;
using vision::VisionPoint;
using vision::VisionRect;
using vision::VisionRequest;
using vision::VisionResults;

namespace {

// A group photographed from afar has all its faces just above the configured minimum height;
// there the minimum follows the faces instead: a share of the largest, never below a floor.
constexpr double kCloseToTheMinimum = 1.45;
constexpr double kShareOfTheLargestFace = 0.55;
constexpr double kLowestMinimumHeight = 0.012;
// Three overlapping tiles across a wide group's band, each wide enough to hold a guest cut by
// the neighbouring tiles' edges.
constexpr double kTileSpans[3][2] = {{0, 0.42}, {0.29, 0.71}, {0.58, 1.0}};
constexpr int kSmallestTile = 64;  // pixels: a smaller tile is not searched
// The Core Image second look sees the face with this much of its surroundings on every side (a
// share of the face's size), drawn large; a crop smaller than this many pixels is not looked at.
constexpr double kSecondLookMargin = 0.65;
constexpr int kSmallestSecondLook = 16;
constexpr int kSecondLookSide = 200;
// Only faces of this height (of the image's) get the second look: smaller ones stay below what
// the detector sees even drawn large.
constexpr double kSecondLookMinHeight = 0.018;
// Overlaps (IoU) above which a box is a face already known: for the rectangle pass's and the
// tiles' boxes, and, a little lower, for the Core Image faces, whose boxes another detector draws.
constexpr double kSameFaceOverlap = 0.25;
constexpr double kSameCoreImageFaceOverlap = 0.22;
// A person the detector is sure of and who is tall enough to show a face the analysis would count.
constexpr double kSurePerson = 0.35;
constexpr double kTallEnoughPerson = 0.14;
// A wide group: at least this many people, and more than this many of them without a face.
constexpr std::size_t kWideGroup = 5;
constexpr std::size_t kMissingFacesForTiles = 2;
// The band where the people stand, widened above for their heads and below for the feet's margin.
constexpr double kBandAbove = 0.05, kBandBelow = 0.03;
// A tile's face smaller than this (of the image) is a texture, not a guest.
constexpr double kSmallestTileFaceWidth = 0.008, kSmallestTileFaceHeight = 0.01;
// The capture quality and the Core Image flags belong to a landmark face above this overlap.
constexpr double kMatchingOverlap = 0.2;
constexpr double kNoCaptureQuality = 0.5;  // a face the quality pass did not score is average
// Beyond this turn the far eye is foreshortened: the nearer, wider one is trusted.
constexpr double kTurnedForEyes = 0.35;
// How much pupil offset a head turn explains by itself (per radian).
constexpr double kGazePerRadianOfTurn = 0.15;

}  // namespace

namespace steps {

double minimumFaceHeight(double configured, const std::vector<double>& faceHeights) {
  if (faceHeights.empty()) return configured;
  const double maxH = *std::max_element(faceHeights.begin(), faceHeights.end());
  if (maxH > 0 && maxH < kCloseToTheMinimum * configured)
    return std::min(configured, std::max(kShareOfTheLargestFace * maxH, kLowestMinimumHeight));
  return configured;
}

std::array<PixelRect, 3> wideGroupTiles(int imageWidth, int imageHeight, double bandTop, double bandBottom) {
  std::array<PixelRect, 3> tiles{};
  for (int i = 0; i < 3; ++i) {
    const double x0 = kTileSpans[i][0], x1 = kTileSpans[i][1];
    const int left = static_cast<int>(std::floor(x0 * imageWidth));
    const int top = static_cast<int>(std::floor(bandTop * imageHeight));
    const int width = std::min(imageWidth - left, static_cast<int>(std::ceil((x1 - x0) * imageWidth)));
    const int height = std::min(imageHeight - top, static_cast<int>(std::ceil((bandBottom - bandTop) * imageHeight)));
    tiles[i] = {left, top, width, height};
  }
  return tiles;
}

VisionRect tileBoxToImage(const PixelRect& tile, int imageWidth, int imageHeight, const VisionRect& box) {
  const double W = imageWidth, H = imageHeight;
  double w = tile.width * box.width / W;
  double h = tile.height * box.height / H;
  // The tile's box is bottom-left in the tile; its top edge in tile pixels from the top is
  // height (1 - (y + h)), and the tile itself sits `top` pixels down the image.
  double x = (tile.x + tile.width * box.x) / W;
  double y = 1 - ((tile.y + tile.height * (1 - (box.y + box.height))) / H + h);
  x = std::max(0.0, x);
  y = std::max(0.0, y);
  w = std::min(w, 1 - x);
  h = std::min(h, 1 - y);
  return {x, y, w, h};
}

std::optional<PixelRect> secondLookRect(int imageWidth, int imageHeight, const VisionRect& face) {
  const double W = imageWidth, H = imageHeight;
  const double mx = kSecondLookMargin * face.width, my = kSecondLookMargin * face.height;
  const double left = std::max(0.0, W * (face.minX() - mx));
  const double top = face.maxY() + my < 1 ? std::max(0.0, H * (1 - (face.maxY() + my))) : 0;
  const double width = std::min(W - left, W * (face.width + 2 * mx));
  const double height = std::min(H - top, H * (face.height + 2 * my));
  if (!(width >= kSmallestSecondLook && height >= kSmallestSecondLook)) return std::nullopt;
  return integralRect(left, top, width, height);
}

VisionRect expectedBoxInSecondLook(const PixelRect& crop, int imageWidth, int imageHeight, const VisionRect& face,
                                   int side) {
  const double sx = static_cast<double>(side) / crop.width, sy = static_cast<double>(side) / crop.height;
  const double topInCrop = imageHeight * (1 - face.maxY()) - crop.y;
  const double height = imageHeight * face.height * sy;
  return {(imageWidth * face.minX() - crop.x) * sx, side - (topInCrop * sy + height), imageWidth * face.width * sx,
          height};
}

}  // namespace steps

namespace {

bool overlapsAny(const VisionRect& box, const std::vector<FaceObservation>& faces, double threshold) {
  return std::any_of(faces.begin(), faces.end(), [&](const FaceObservation& f) {
    return vision::intersectionOverUnion(box, f.boundingBox) > threshold;
  });
}

bool overlapsAny(const VisionRect& box, const std::vector<VisionRect>& boxes, double threshold) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const VisionRect& b) { return vision::intersectionOverUnion(box, b) > threshold; });
}

/// Index of the box with the highest IoU above `threshold` (the earlier on ties).
template <class T, class BoxOf>
std::optional<std::size_t> bestOverlap(const VisionRect& box, const std::vector<T>& items, double threshold,
                                       BoxOf boxOf) {
  std::optional<std::size_t> best;
  double bestIoU = threshold;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double iou = vision::intersectionOverUnion(box, boxOf(items[i]));
    if (iou > bestIoU) {
      bestIoU = iou;
      best = i;
    }
  }
  return best;
}

VisionRect coreImageBoxAsVision(const CoreImageFace& face, double W, double H) {
  return {face.bounds.x / W, face.bounds.y / H, face.bounds.width / W, face.bounds.height / H};
}

/// The part of `rect` inside the image (what a crop keeps).
PixelRect insideImage(const PixelRect& rect, int W, int H) {
  const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, W), bottom = std::min(rect.y + rect.height, H);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

std::vector<VisionPoint> landmarkPoints(const FaceObservation& face, const vision::FaceLandmarkRegion* region,
                                        double W, double H) {
  if (!region) return {};
  return region->pointsInImage(face.boundingBox, W, H);
}

struct CoreImageMatch {
  bool matched = false;
  bool leftClosed = false, rightClosed = false, smiling = false;
};

CoreImageMatch fromCoreImage(const CoreImageFace& f) { return {true, f.leftEyeClosed, f.rightEyeClosed, f.hasSmile}; }

/// A second look with the Core Image detector at an enlarged copy of a face it missed. Of the
/// faces it finds there, the one overlapping the expected place most is taken: an enlarged crop of
/// a group also shows the neighbours, and their flags are not this face's.
CoreImageMatch secondLook(vision::VisionService& vision, const Image& image, const VisionRect& box) {
  const std::optional<PixelRect> rect = steps::secondLookRect(image.width(), image.height(), box);
  if (!rect) return {};
  const Image crop = cropImage(image, *rect);
  if (crop.empty()) return {};
  const Image bitmap = renderBitmap(crop, kSecondLookSide, kSecondLookSide, 3, Interpolation::high);
  if (bitmap.empty()) return {};
  const std::vector<CoreImageFace> found = vision.coreImageFaces(bitmap);
  const VisionRect expected = steps::expectedBoxInSecondLook(insideImage(*rect, image.width(), image.height()),
                                                             image.width(), image.height(), box, kSecondLookSide);
  const std::optional<std::size_t> best =
      bestOverlap(expected, found, 0.0, [](const CoreImageFace& f) { return f.bounds; });
  return best ? fromCoreImage(found[*best]) : CoreImageMatch{};
}

std::optional<FeaturePrintBox> printOf(vision::VisionService& vision, const Image& image, const PixelRect& rect) {
  const Image crop = cropImage(image, rect);
  if (crop.empty()) return std::nullopt;
  VisionRequest request;
  request.featurePrint = true;
  std::optional<vision::FeaturePrint> print = vision.perform(crop, request).featurePrint;
  if (!print) return std::nullopt;
  return FeaturePrintBox::wrap(std::move(*print));
}

/// Faces the landmark pass missed: rectangles without landmarks, faces only the Core Image detector
/// saw, and for a wide group that the first pass visibly under-counts, faces found on three
/// tiles of the band where the people stand.
std::vector<VisionRect> complementaryFaces(vision::VisionService& vision, const Image& image,
                                           const std::vector<FaceObservation>& faces,
                                           const std::vector<FaceObservation>& rectFaces,
                                           const std::vector<CoreImageFace>& ciFaces, const SportsYOLOScene& scene) {
  const int W = image.width(), H = image.height();
  std::vector<VisionRect> extras;
  for (const FaceObservation& r : rectFaces)
    if (!overlapsAny(r.boundingBox, faces, kSameFaceOverlap)) extras.push_back(r.boundingBox);
  for (const CoreImageFace& ci : ciFaces) {
    const VisionRect box = coreImageBoxAsVision(ci, W, H);
    if (!overlapsAny(box, faces, kSameCoreImageFaceOverlap) && !overlapsAny(box, extras, kSameCoreImageFaceOverlap))
      extras.push_back(box);
  }

  std::vector<const YOLODetection*> people;
  for (const YOLODetection& p : scene.persons)
    if (p.confidence >= kSurePerson && p.box.height() >= kTallEnoughPerson) people.push_back(&p);
  if (people.size() >= kWideGroup && faces.size() + extras.size() + kMissingFacesForTiles < people.size()) {
    double top = 1, bottom = 0;
    for (const YOLODetection* p : people) {
      top = std::min(top, p->box.top);
      bottom = std::max(bottom, p->box.bottom);
    }
    const double bandTop = std::max(0.0, top - kBandAbove), bandBottom = std::min(1.0, bottom + kBandBelow);
    for (const PixelRect& tile : steps::wideGroupTiles(W, H, bandTop, bandBottom)) {
      if (tile.width < kSmallestTile || tile.height < kSmallestTile) continue;
      const Image crop = cropImage(image, tile);
      if (crop.empty()) continue;
      VisionRequest request;
      request.faceRectangles = true;
      for (const FaceObservation& f : vision.perform(crop, request).faceRectangles) {
        const VisionRect box = steps::tileBoxToImage(tile, W, H, f.boundingBox);
        if (box.width > kSmallestTileFaceWidth && box.height > kSmallestTileFaceHeight &&
            !overlapsAny(box, faces, kSameFaceOverlap) && !overlapsAny(box, extras, kSameFaceOverlap))
          extras.push_back(box);
      }
    }
  }
  return extras;
}

FaceMetrics metricsOf(const FusedFaceDecision& fused, const std::optional<DeepFaceSignals>& deep,
                      const FaceMeasurements& measured) {
  FaceMetrics m;
  m.relativeHeight = measured.relH;
  m.captureQuality = measured.captureQuality;
  m.leftEAR = measured.leftEAR;
  m.rightEAR = measured.rightEAR;
  m.effectiveEAR = fused.effectiveEAR;
  m.coreImageLeftClosed = measured.ciLeftClosed;
  m.coreImageRightClosed = measured.ciRightClosed;
  m.isEyeOpen = fused.isEyeOpen;
  m.isSmiling = fused.isSmiling;
  m.isAwkwardOpenMouth = fused.isAwkwardOpenMouth;
  m.isSleepyEye = fused.isSleepyEye;
  m.yawRadians = measured.yaw;
  m.rollRadians = measured.roll;
  m.mouthOpenRatio = fused.mouthOpenRatio;
  m.gazeDeviation = fused.gazeDeviation;
  m.isLookingAway = fused.isLookingAway;
  m.usedDeepFaceModels = deep.has_value();
  if (deep) {
    // Raw, without the defaults and the mesh gating the fusion applies.
    m.ocecLeftOpenProb = deep->ocecLeftOpenProb;
    m.ocecRightOpenProb = deep->ocecRightOpenProb;
    m.mpEyeBlinkLeft = deep->eyeBlinkLeft;
    m.mpEyeBlinkRight = deep->eyeBlinkRight;
    m.mpJawOpen = deep->jawOpen;
    m.mpMouthFunnel = deep->mouthFunnel;
    m.mpMouthSmile = deep->mouthSmile;
    m.mpEyeGazeScore = deep->eyeGazeDeviation;
    m.exprHappyProb = deep->exprHappyProb;
    m.exprValence = deep->exprValence;
    m.exprAwkwardProb = deep->exprNegativeProb;
  }
  return m;
}

}  // namespace

ImageFeatureExtraction analyze(const Image& image, const QualityConfig& config, bool computePrints,
                               const AnalysisServices& services) {
  const int W = image.width(), H = image.height();
  vision::VisionService* const vision = services.vision.get();

  // The people and poses are found on a thread of their own while the Core Image faces are
  // searched: each of the cull's analyses runs OpenCV at one thread, and the two share nothing.
  // The landmark pass waits for the people, whose count decides its backup searches.
  std::future<SportsYOLOScene> people = std::async(std::launch::async, [&] { return services.people->analyze(image, true, false); });

  const bool useCoreImage = config.enableBlinkDetection && config.useCoreImageBlinkDetector;
  std::vector<CoreImageFace> ciFaces;
  if (useCoreImage) ciFaces = vision->coreImageFaces(image);

  VisionRequest request;
  request.faceRectangles = true;
  request.faceLandmarks = true;
  request.faceCaptureQuality = true;
  request.featurePrint = computePrints;
  const SportsYOLOScene scene = people.get();
  // The people the detector saw: backup face searches run only when some of them lack a face.
  if (scene.usedYOLO)
    request.peopleInView = static_cast<std::size_t>(std::count_if(
        scene.persons.begin(), scene.persons.end(), [](const YOLODetection& p) { return p.confidence >= kSurePerson; }));
  VisionResults first = vision->perform(image, request);
  std::vector<FaceObservation> faces = std::move(first.faceLandmarks);

  if (W >= 1 && H >= 1) {
    const std::vector<VisionRect> extras =
        complementaryFaces(*vision, image, faces, first.faceRectangles, ciFaces, scene);
    if (!extras.empty()) {
      VisionRequest refine;
      refine.faceLandmarks = true;
      refine.landmarkInputFaces = extras;
      for (FaceObservation& f : vision->perform(image, refine).faceLandmarks) faces.push_back(std::move(f));
    }
  }

  std::vector<double> heights;
  for (const FaceObservation& f : faces) heights.push_back(f.boundingBox.height);
  const double minHeight = steps::minimumFaceHeight(config.minFaceRelativeHeight, heights);

  ImageFeatureExtraction out;
  std::vector<VisionRect> validBoxes;
  for (const FaceObservation& face : faces) {
    const VisionRect& box = face.boundingBox;
    if (!(box.height >= minHeight)) continue;
    validBoxes.push_back(box);

    const std::optional<std::size_t> q = bestOverlap(box, first.faceCaptureQuality, kMatchingOverlap,
                                                     [](const FaceObservation& f) { return f.boundingBox; });
    const double captureQuality =
        q ? first.faceCaptureQuality[*q].faceCaptureQuality.value_or(kNoCaptureQuality) : kNoCaptureQuality;
    const double yaw = face.yaw.value_or(0);
    const double roll = face.roll.value_or(0);

    const vision::FaceLandmarks* lm = face.landmarks ? &*face.landmarks : nullptr;
    const auto points = [&](const vision::FaceLandmarkRegion vision::FaceLandmarks::*region) {
      return landmarkPoints(face, lm ? &(lm->*region) : nullptr, W, H);
    };
    const std::vector<VisionPoint> leftEye = points(&vision::FaceLandmarks::leftEye);
    const std::vector<VisionPoint> rightEye = points(&vision::FaceLandmarks::rightEye);
    const std::vector<VisionPoint> leftPupil = points(&vision::FaceLandmarks::leftPupil);
    const std::vector<VisionPoint> rightPupil = points(&vision::FaceLandmarks::rightPupil);
    const std::vector<VisionPoint> innerLips = points(&vision::FaceLandmarks::innerLips);
    const std::vector<VisionPoint> outerLips = points(&vision::FaceLandmarks::outerLips);

    const double leftEAR = computeEAR(leftEye, roll);
    const double rightEAR = computeEAR(rightEye, roll);
    const double effectiveEAR =
        std::abs(yaw) > kTurnedForEyes ? std::max(leftEAR, rightEAR) : std::min(leftEAR, rightEAR);
    const double gaze = std::max(0.0, std::max(computePupilGazeOffset(leftEye, leftPupil, roll),
                                               computePupilGazeOffset(rightEye, rightPupil, roll)) -
                                          kGazePerRadianOfTurn * std::abs(yaw));
    const double innerMAR = computeMouthAspectRatio(innerLips, roll);
    const double outerMAR = computeMouthAspectRatio(outerLips, roll);

    CoreImageMatch ci;
    const std::optional<std::size_t> c =
        bestOverlap(box, ciFaces, kMatchingOverlap, [&](const CoreImageFace& f) { return coreImageBoxAsVision(f, W, H); });
    if (c) {
      ci = fromCoreImage(ciFaces[*c]);
    } else if (useCoreImage && box.height >= kSecondLookMinHeight) {
      ci = secondLook(*vision, image, box);
    }

    FaceMeasurements measured;
    measured.relH = box.height;
    measured.captureQuality = captureQuality;
    measured.leftEAR = leftEAR;
    measured.rightEAR = rightEAR;
    measured.effectiveEAR = effectiveEAR;
    measured.yaw = yaw;
    measured.roll = roll;
    measured.gaze = gaze;
    measured.innerMAR = innerMAR;
    measured.outerMAR = outerMAR;
    measured.hasMatchedCI = ci.matched;
    measured.ciLeftClosed = ci.leftClosed;
    measured.ciRightClosed = ci.rightClosed;
    measured.ciSmiling = ci.smiling;

    const std::optional<DeepFaceSignals> deep = services.faceModels->analyzeFace(image, box, roll, leftEye, rightEye);
    out.faces.push_back(metricsOf(fuseFaceDecisions(deep, config, measured), deep, measured));
  }

  out.sharpnessScore = computeSharpnessScore(image, validBoxes);

  if (computePrints) {
    if (first.featurePrint) out.scenePrint = FeaturePrintBox::wrap(std::move(*first.featurePrint));
    if (const std::optional<FaceBand> band = faceBand(validBoxes)) {
      out.groupSpanWidth = band->bounds.width;
      out.outfitHistogram = outfitHistogram(image, validBoxes);
      out.faceGroupPrint = printOf(*vision, image, faceGroupPrintRect(W, H, *band));
      out.faceIdentityPrint = printOf(*vision, image, faceIdentityPrintRect(W, H, *band));
    } else {
      VisionRequest humans;
      humans.humanRectangles = true;
      if (const std::optional<FaceBand> people = faceBand(vision->perform(image, humans).humanRectangles)) {
        out.groupSpanWidth = people->bounds.width;
        out.faceGroupPrint = printOf(*vision, image, humanGroupPrintRect(W, H, people->bounds));
      }
    }
  }

  out.recommendedCropAngle = measureSafeBackdropRollAngle(image);

  out.poseAnalysis = !out.faces.empty() && (scene.usedYOLO || scene.usedPose)
                         ? CheckinPoseAnalyzer::evaluate(image, scene.persons, scene.poses, validBoxes,
                                                         out.sharpnessScore)
                         : CheckinPoseAnalysis::clean;
  return out;
}

}  // namespace veltrim::FaceAnalyzer
