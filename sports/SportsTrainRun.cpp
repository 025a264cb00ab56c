#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "imaging/ImageLoadError.h"
#include "platform/concurrency/SlidingWindow.h"
#include "sports/CropStyleLearner.h"
#include "sports/OrientationTransform.h"
#include "sports/SportsPipeline.h"

namespace veltrim::SportsPipeline {

namespace {

// A straightening beyond this turns the frame too far for an axis-aligned crop to say where the
// user framed the subject.
constexpr double kMaxCropAngle = 8;
// A crop side below this fraction of the image says nothing of a style (a slip of the mouse).
constexpr double kMinCropSide = 0.08;

struct SkippedUncropped {};
struct SkippedNoSubject {};
struct SkippedOther {};
/// The result of one photo.
using TrainOutcome = std::variant<CropTrainingSample, SkippedUncropped, SkippedNoSubject, SkippedOther>;

// Everything after the load; the image and its analysis end with this call.
TrainOutcome sampleFromLoaded(const Image& image, const TrainPhotoInput& item, const TrainCropRequest& request,
                              const NormalizedRect& displayCrop, const ScenePerception& perception) {
  SportsSubjectConfig subject = request.subject;
  subject.subjectMode = effectiveSubjectMode(request.profileName, subject.subjectMode);
  // The request carries no focus settings: every sample is graded on the same default thresholds.
  const SportsFocusConfig focus;
  const SportsSceneAnalysis scene = perception.analyze(image, subject, focus);
  if (!scene.targetSubjectBox) return SkippedNoSubject{};
  const std::int64_t players = std::max<std::int64_t>(1, static_cast<std::int64_t>(scene.targetPlayers.size()));
  std::optional<CropTrainingSample> sample =
      CropStyleLearner::makeTrainingSample(item.localId, scene.imageAspect, *scene.targetSubjectBox,
                                           scene.targetFacingDirection, players, displayCrop, scene.focus.focusScore);
  if (!sample) return SkippedNoSubject{};
  return std::move(*sample);
}

// The cheap tests on the crop come before the file is opened.
TrainOutcome extractTrainingSample(const TrainPhotoInput& item, const TrainCropRequest& request,
                                   const ScenePerception& perception) {
  if (item.isVideo || std::abs(item.cropAngle) > kMaxCropAngle) return SkippedOther{};
  const NormalizedRect rawCrop = NormalizedRect{item.cropLeft, item.cropTop, item.cropRight, item.cropBottom}.clamped();
  if (!request.includeFullFrameSamples && rawCrop.isFullFrame()) return SkippedUncropped{};
  const NormalizedRect displayCrop = OrientationTransform::rawToDisplayRect(rawCrop, item.orientation);
  if (displayCrop.width() < kMinCropSide || displayCrop.height() < kMinCropSide) return SkippedUncropped{};
  // Nothing that goes wrong in one photo may end the run; the reason is not kept.
  try {
    const Image image = perception.loadImage(item.filePath, loaderPixelSize(request.analysisMaxPixelSize));
    return sampleFromLoaded(image, item, request, displayCrop, perception);
  } catch (const ImageLoadError&) {
    return SkippedOther{};
  } catch (...) {  // an allocation failure or a fault of a framework: counted like a load failure
    return SkippedOther{};
  }
}

}  // namespace

TrainCropResponse runTrain(const TrainCropRequest& request, const AnalysisServices& services) {
  return runTrain(request, services, ScenePerception::standard(services));
}

TrainCropResponse runTrain(const TrainCropRequest& request, const AnalysisServices& services,
                           const ScenePerception& perception) {
  const auto start = services.now();

  std::vector<TrainOutcome> outcomes;
  outcomes.reserve(request.photos.size());
  std::mutex outcomesLock;
  concurrency::forEachInWindow(request.photos.size(), windowWidth(request.maxConcurrency), [&](std::size_t i) {
    TrainOutcome outcome = extractTrainingSample(request.photos[i], request, perception);
    std::lock_guard guard(outcomesLock);
    outcomes.push_back(std::move(outcome));
  });

  TrainCropResponse response;
  std::vector<CropTrainingSample> samples;
  for (TrainOutcome& outcome : outcomes) {
    if (auto* sample = std::get_if<CropTrainingSample>(&outcome)) {
      samples.push_back(std::move(*sample));
    } else if (std::holds_alternative<SkippedUncropped>(outcome)) {
      ++response.skippedUncropped;
    } else if (std::holds_alternative<SkippedNoSubject>(outcome)) {
      ++response.skippedNoSubject;
    } else {
      ++response.skippedOther;
    }
  }
  response.profile = CropStyleLearner::trainProfile(request.profileName, request.existingProfile, samples);
  response.version = 1;
  response.elapsedSeconds = std::chrono::duration<double>(services.now() - start).count();
  response.totalInput = static_cast<std::int64_t>(request.photos.size());
  response.acceptedNewSamples = static_cast<std::int64_t>(samples.size());
  return response;
}

}  // namespace veltrim::SportsPipeline
