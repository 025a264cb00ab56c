#pragma once
// Everything an analysis of a photo reaches beyond its arguments: the vision layer, the model
// holders, the image files and the clock. The command line builds one set for the process and
// hands it to each pipeline; tests build theirs with fakes. Nothing here is process-wide.
#include <chrono>
#include <functional>
#include <memory>

#include "analysis/FaceSignalModels.h"
#include "analysis/LoadedModel.h"
#include "analysis/PeopleDetector.h"
#include "imaging/ImageLoader.h"
#include "platform/vision/VisionService.h"
#include "platform/vision/VisionSettings.h"

namespace veltrim {

struct AnalysisServices {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  std::shared_ptr<vision::VisionService> vision;
  /// The person, ball and pose detector.
  std::shared_ptr<PeopleDetector> people;
  /// The deep face models of the check-in face analysis.
  std::shared_ptr<FaceSignalModels> faceModels;
  /// Where the image loader reads photo files.
  ImageLoader::SourceOpener openImage = imageio::openImageSource;
  Clock now = std::chrono::steady_clock::now;

  /// The real ones: the model holders find their folders with `locator`, the vision layer is made
  /// with `visionSettings`. Models load at their first use.
  static AnalysisServices real(const ModelLocator& locator, const vision::VisionSettings& visionSettings = {});
};

}  // namespace veltrim
