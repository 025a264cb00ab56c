/*
 * Runs an auto-crop request: each photo is loaded, analysed and cropped on its own, then the whole
 * set goes through the burst filter and is counted into the response. The per-photo work reaches
 * pixels and models through the callables of a ScenePerception, so a caller can pass its own in
 * place of the standard set. A failure inside one photo becomes a skipped result, so the later
 * stages still see one item per photo. The workers share only the item list, guarded by a mutex.
 * Burst filtering has to follow the last photo and precede the counting, because it changes
 * statuses and crop flags.
 */
#include "sports/SportsPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "analysis/FaceAnalyzer.h"
#include "imaging/ImageLoadError.h"
#include "imaging/ImageLoader.h"
#include "platform/concurrency/SlidingWindow.h"
#include "sports/CropStyleLearner.h"
#include "sports/DistractorIntegralMap.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsBurstFilter.h"
#include "sports/scene/SportsSubjectAnalyzer.h"

namespace veltrim::SportsPipeline {

namespace {

// An existing straightening or perspective rotation up to this is taken for noise of the user's
// hand and left in place; a new angle from this on is worth replacing it.
constexpr double kExistingTiltNoise = 0.35;
constexpr double kNewTiltWorthApplying = 0.5;

// Changes ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 names,
// pass through untouched.
std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

SportsPhotoResult skippedResult(const std::string& localId, std::string reason) {
  SportsPhotoResult result;
  result.localId = localId;
  result.status = SportsPhotoResult::skipped;
  result.skipReason = std::move(reason);
  return result;
}

void copyFocus(const FocusAssessment& focus, SportsPhotoResult& result) {
  result.focusGrade = focus.grade;
  result.focusScore = focus.focusScore;
  result.subjectSharpness = focus.subjectSharpness;
  result.backgroundSharpness = focus.backgroundSharpness;
  result.backFocusDetected = focus.backFocusDetected;
  result.motionBlurDetected = focus.motionBlurDetected;
}

// An existing correction beyond the noise limit is enough whatever the new angle: 0.4 existing
// with 0 new gives true. At exactly 0.35 the old angle still counts as noise, and the new one
// decides: 0.5 or -0.5 gives true, 0.49 false. A photo without any correction can therefore be
// flagged too.
bool tiltWasSanitized(const SportsPhotoInput& input, double newAngle) {
  if (input.existingCropAngle && std::abs(*input.existingCropAngle) > kExistingTiltNoise) return true;
  if (input.existingPerspectiveUpright && *input.existingPerspectiveUpright != 0) return true;
  if (input.existingPerspectiveRotate && std::abs(*input.existingPerspectiveRotate) > kExistingTiltNoise) return true;
  return std::abs(newAngle) >= kNewTiltWorthApplying;
}

// Everything after the load; the image and what is built from it end with this call.
SportsPhotoResult cropLoaded(const Image& image, const SportsPhotoInput& input, const CropStyleProfile& profile,
                             const SportsCropConfig& config, const ScenePerception& perception) {
  // Resolved once and handed to the analysis, the style check and the synthesis, which must all
  // work with the same mode. The request's config is shared by the workers, so the mode goes into
  // a copy of the subject settings.
  const SportsSubjectMode mode = effectiveSubjectMode(profile.name, config.subject.subjectMode);
  SportsSubjectConfig subject = config.subject;
  subject.subjectMode = mode;
  const SportsSceneAnalysis scene = perception.analyze(image, subject, config.focus);

  SportsPhotoResult result;
  result.localId = input.localId;
  // Copied before the early returns below, so that focus-rejected and no-subject results carry
  // their measurements as well.
  copyFocus(scene.focus, result);
  const auto playerCount = static_cast<std::int64_t>(scene.allPlayers.size());

  // The gate comes first: a rejected photo costs one analysis and no crop.
  if (config.focus.enableFocusGate && !admits(config.focus.cropFocusScope, scene.focus.grade)) {
    result.status = SportsPhotoResult::focusRejected;
    result.detectedPlayerCount = playerCount;
    return result;
  }
  if (!scene.targetSubjectBox) {
    result.status = SportsPhotoResult::skipped;
    result.skipReason = "no_subject_detected";
    return result;
  }
  const NormalizedRect& subjectBox = *scene.targetSubjectBox;

  const bool wide = CropStyleLearner::isWideOrBackdropStyle(profile, mode);
  std::optional<NormalizedRect> backdropBox = scene.backdropBox;
  std::optional<NormalizedRect> overheadBox = scene.protectedOverheadBox;
  // A second detection runs only for a wide style whose analysis found neither box; if it found
  // one of them, both are used as they stand.
  if (wide && !backdropBox && !overheadBox) {
    const SportsSubjectAnalyzer::CheckinBackdrop found =
        perception.detectBackdrop(image, subjectBox, scene.targetHeadTopY);
    backdropBox = found.backdropBox;
    overheadBox = found.protectedOverheadBox;
  }

  // Stays empty for wide styles and when edge cleaning is off; the synthesis takes the optional as
  // it is.
  std::optional<EdgeCleanlinessOptimizer::DistractorIntegralMap> map;
  if (!wide && config.edgeClean.enabled) {
    map = EdgeCleanlinessOptimizer::DistractorIntegralMap::build(image, subjectBox, scene.salientBoxes);
  }

  // A subject box can come without listed target players, so the count passed on is at least 1.
  const std::int64_t targets = std::max<std::int64_t>(1, static_cast<std::int64_t>(scene.targetPlayers.size()));
  const EdgeCleanlinessOptimizer::OptimizationResult crop = CropStyleLearner::synthesizeCrop(
      scene.imageAspect, subjectBox, scene.targetHeadTopY, scene.targetFeetBottomY, scene.targetFacingDirection,
      targets, scene.bystanderBoxes, map, profile, config, backdropBox, overheadBox, mode);
  // The crop is composed in the upright frame of the loaded image, while the raw fields refer to
  // the image as stored; the photo's orientation code converts between them.
  const NormalizedRect raw = OrientationTransform::displayToRawRect(crop.bestCrop, input.orientation);

  // With verification off the angle stays 0 and both tilt flags stay false, even for a photo that
  // has corrections of its own.
  if (config.shouldVerifyTilt()) {
    if (wide) {
      result.recommendedCropAngle = perception.backdropRoll(image);
    } else {
      std::vector<NormalizedRect> bodies;
      bodies.reserve(scene.allPlayers.size());
      // Bodies of all detected players are excluded from the measurement, not just those of the
      // targets.
      for (const DetectedPlayer& player : scene.allPlayers) bodies.push_back(player.bodyBox);
      const SportsSubjectAnalyzer::PlumbTilt tilt = perception.plumbTilt(image, bodies);
      result.recommendedCropAngle = tilt.recommendedCropAngle;
      result.allowPerspectiveUpright = tilt.allowPerspectiveUpright;
    }
    result.tiltWasSanitized = tiltWasSanitized(input, result.recommendedCropAngle);
  }

  result.status = SportsPhotoResult::cropped;
  result.detectedPlayerCount = playerCount;
  result.shouldApplyCrop = true;
  result.rawCropLeft = raw.left;
  result.rawCropTop = raw.top;
  result.rawCropRight = raw.right;
  result.rawCropBottom = raw.bottom;
  result.displayCrop = crop.bestCrop;
  result.edgeClutterScore = crop.clutterScore;
  result.hasResidualEdgeClutter = crop.hasResidualClutter;
  return result;
}

}  // namespace

// The callables hold a reference to the services, which must outlive the returned object and its
// copies.
ScenePerception ScenePerception::standard(const AnalysisServices& services) {
  ScenePerception p;
  p.loadImage = [&services](const std::string& path, int maxPixelSize) {
    return ImageLoader::loadOrientedImage(path, maxPixelSize, services.openImage);
  };
  p.analyze = [&services](const Image& image, const SportsSubjectConfig& subject, const SportsFocusConfig& focus) {
    return SportsSubjectAnalyzer::analyze(image, subject, focus, services);
  };
  p.detectBackdrop = [&services](const Image& image, const NormalizedRect& groupBox, double headTopY) {
    if (!services.vision) return SportsSubjectAnalyzer::CheckinBackdrop{};  // nothing to read text with
    return SportsSubjectAnalyzer::detectCheckinBackdropAndText(image, groupBox, headTopY, *services.vision);
  };
  p.plumbTilt = [](const Image& image, const std::vector<NormalizedRect>& excluded) {
    return SportsSubjectAnalyzer::verifyVerticalPlumbTilt(image, excluded);
  };
  p.backdropRoll = [](const Image& image) { return FaceAnalyzer::measureSafeBackdropRollAngle(image); };
  return p;
}

std::size_t windowWidth(std::int64_t maxConcurrency) { return maxConcurrency < 2 ? 1 : 2; }

// A plain cast could wrap round: 4294967296 would become 0 and load at 256, whereas the clamp
// gives 2147483647 and so 4096.
int loaderPixelSize(std::int64_t requested) {
  // Cut to int first; the loader's own clamp to 256..4096 then gives the same size as on the
  // 64-bit value.
  return static_cast<int>(
      std::clamp<std::int64_t>(requested, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The profile name overrides the request: "Team Check-In" gives checkinBackdrop whatever was asked
// for. "Check in" with a space does not match and keeps the requested mode.
SportsSubjectMode effectiveSubjectMode(const std::string& profileName, SportsSubjectMode requested) {
  const std::string name = lowerCased(profileName);
  const bool checkin = name.find("checkin") != std::string::npos || name.find("check-in") != std::string::npos ||
                       name.find("backdrop") != std::string::npos;
  return checkin ? SportsSubjectMode::checkinBackdrop : requested;
}

namespace {

EvaluatedSportsItem analyzeAndCropOne(const SportsPhotoInput& input, const CropStyleProfile& profile,
                                      const SportsCropConfig& config, const ScenePerception& perception) {
  // The input is copied along with the result because the burst filter later needs its capture
  // time and file name.
  EvaluatedSportsItem item{input, {}};
  if (input.isVideo) {
    item.result = skippedResult(input.localId, "video_skipped");
    return item;
  }
  // Nothing that goes wrong in one photo may end the run: it becomes that photo's skip.
  try {
    const Image image = perception.loadImage(input.filePath, loaderPixelSize(config.analysisMaxPixelSize));
    item.result = cropLoaded(image, input, profile, config, perception);
  } catch (const ImageLoadError& e) {
    item.result = skippedResult(input.localId, e.text());
  } catch (...) {  // an allocation failure or a fault of a framework: reported like a load failure
    item.result = skippedResult(input.localId, "analysis_failed: " + input.filePath);
  }
  return item;
}

}  // namespace

SportsCropResponse runAutoCrop(const SportsCropRequest& request, const AnalysisServices& services) {
  return runAutoCrop(request, services, ScenePerception::standard(services));
}

SportsCropResponse runAutoCrop(const SportsCropRequest& request, const AnalysisServices& services,
                               const ScenePerception& perception) {
  const auto start = services.now();
  const SportsCropConfig& config = request.config;

  std::vector<EvaluatedSportsItem> items;
  items.reserve(request.photos.size());
  std::mutex itemsLock;
  concurrency::forEachInWindow(request.photos.size(), windowWidth(config.maxConcurrency), [&](std::size_t i) {
    EvaluatedSportsItem item = analyzeAndCropOne(request.photos[i], request.profile, config, perception);
    // Taken only after the analysis, so photos are worked on in parallel and just the append is
    // serialised. With two workers the items stand in finishing order, so a result is matched to
    // its photo by localId, not by position.
    std::lock_guard guard(itemsLock);
    items.push_back(std::move(item));
  });

  // Reads the items without the lock, which relies on the window call above returning only once
  // every photo is done.
  if (config.focus.sportsBurstEnabled) applyBurstBestFocusFilter(items, config.focus);

  SportsCropResponse response;
  SportsRunSummary& summary = response.summary;
  summary.totalInput = static_cast<std::int64_t>(request.photos.size());
  response.results.reserve(items.size());
  for (EvaluatedSportsItem& item : items) {
    const SportsPhotoResult& r = item.result;
    // Skipped photos are left out of the grade counts; a skipped video holds the default grade
    // outOfFocus and would otherwise be counted as a blurred photo.
    if (r.status == SportsPhotoResult::skipped) {
      ++summary.skippedCount;
    } else {
      // Focus-rejected and burst-rejected photos count as processed. Three sharp cropped frames in
      // a burst that keeps one add 3 to processedCount and sharpCount but 1 to croppedCount.
      ++summary.processedCount;
      switch (r.focusGrade) {
        case FocusGrade::sharp: ++summary.sharpCount; break;
        case FocusGrade::soft: ++summary.softCount; break;
        case FocusGrade::outOfFocus: ++summary.outOfFocusCount; break;
      }
      if (r.backFocusDetected) ++summary.backFocusCount;
      if (r.shouldApplyCrop) ++summary.croppedCount;
      if (r.hasResidualEdgeClutter) ++summary.residualEdgeClutterCount;
      if (r.tiltWasSanitized) ++summary.tiltSanitizedCount;
    }
    // Has to come last in the loop, since r refers to the result that is moved away here.
    response.results.push_back(std::move(item.result));
  }
  response.version = 1;
  response.elapsedSeconds = std::chrono::duration<double>(services.now() - start).count();
  return response;
}

}  // namespace veltrim::SportsPipeline
