#pragma once
// Carries one "train-crop" or "auto-crop" request to its response. Every photo is loaded and
// analysed (at most two at a time); train-crop turns the user's crops into samples and learns a
// style from them, auto-crop composes a crop per photo in the request's style, checks its tilt and
// thins out bursts. Neither run fails: a photo that cannot be used is counted or skipped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnalysisServices.h"
#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "sports/SportsCropRequest.h"
#include "sports/SportsCropResponse.h"
#include "sports/TrainCropRequest.h"
#include "sports/TrainCropResponse.h"
#include "sports/scene/CheckinBackdrop.h"
#include "sports/scene/SportsSceneAnalysis.h"
#include "sports/scene/VerticalTilt.h"

namespace veltrim::SportsPipeline {

/// What the runs perceive of a photo: its pixels, its scene and the two measurements auto-crop asks
/// for separately. Each is called from two workers at once.
struct ScenePerception {
  /// Throws ImageLoadError, as the image loader does.
  std::function<Image(const std::string& path, int maxPixelSize)> loadImage;
  std::function<SportsSceneAnalysis(const Image&, const SportsSubjectConfig&, const SportsFocusConfig&)> analyze;
  std::function<SportsSubjectAnalyzer::CheckinBackdrop(const Image&, const NormalizedRect& groupBox,
                                                       double groupHeadTopY)>
      detectBackdrop;
  std::function<SportsSubjectAnalyzer::PlumbTilt(const Image&, const std::vector<NormalizedRect>& excludeBoxes)>
      plumbTilt;
  /// Degrees of roll of a check-in backdrop.
  std::function<double(const Image&)> backdropRoll;

  /// The real ones on `services` (the image loader on its files, the scene analysis on its models).
  static ScenePerception standard(const AnalysisServices& services);
};

/// Photos analysed at once for a request's maxConcurrency: two, or one when it is below 2. Each
/// analysis holds a decoded image and its model work; two bound the memory of a large shoot.
std::size_t windowWidth(std::int64_t maxConcurrency);

/// A request's analysisMaxPixelSize as the image loader takes it (the loader clamps it to 256..4096).
int loaderPixelSize(std::int64_t requested);

/// The subject mode of a run: checkinBackdrop when the profile's name marks a check-in style
/// ("checkin", "check-in" or "backdrop" in any letter case), else `requested`.
SportsSubjectMode effectiveSubjectMode(const std::string& profileName, SportsSubjectMode requested);

/// The train-crop run; the elapsed time from `services`' clock.
TrainCropResponse runTrain(const TrainCropRequest& request, const AnalysisServices& services);
TrainCropResponse runTrain(const TrainCropRequest& request, const AnalysisServices& services,
                           const ScenePerception& perception);

/// The auto-crop run; the elapsed time from `services`' clock.
SportsCropResponse runAutoCrop(const SportsCropRequest& request, const AnalysisServices& services);
SportsCropResponse runAutoCrop(const SportsCropRequest& request, const AnalysisServices& services,
                               const ScenePerception& perception);

}  // namespace veltrim::SportsPipeline
