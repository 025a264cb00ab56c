#pragma once
// Everything the scene analysis perceives of a photo beyond plain arithmetic: the vision pass, the
// person/ball/pose detector, region sharpness, the pixel searches for balls, turf and backdrop,
// and the focus verdict. The real set is made from the analysis services; step tests replace any
// member with a scripted answer. Every member may be called from several analyses at once.
#include <functional>
#include <optional>
#include <vector>

#include "analysis/AnalysisServices.h"
#include "analysis/SportsYOLOScene.h"
#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionRequest.h"
#include "sports/scene/CheckinBackdrop.h"
#include "sports/scene/FocusAssessment.h"
#include "sports/scene/SportsFocusConfig.h"
#include "sports/scene/SportsFocusEvaluator.h"

namespace veltrim::SportsSubjectAnalyzer {

/// The arguments of the turf-ball and aerial-ball searches (fractions of the image).
struct BallSearch {
  NormalizedRect corridor;
  double minSharpness = 0;
  double minBallHeight = 0;
  double maxBallHeight = 0;
  std::vector<NormalizedRect> playerBoxes;
  /// Turf search only: the subject box and the bystanders' feet (centre x, feet line).
  NormalizedRect playerUnionBox;
  struct Feet {
    double x = 0;
    double y = 0;
  };
  std::vector<Feet> bystanderFeet;
};

struct ScenePerception {
  std::function<vision::VisionResults(const Image&, const vision::VisionRequest&)> vision;
  std::function<SportsYOLOScene(const Image&)> detector;
  std::function<SportsFocusEvaluator::RegionSharpnessMetrics(const Image&, const NormalizedRect&)> regionSharpness;
  /// Share of turf-green pixels in the lower part of the image.
  std::function<double(const Image&)> turfRatio;
  std::function<std::vector<NormalizedRect>(const Image&, const std::vector<NormalizedRect>&)> soccerBalls;
  std::function<std::optional<NormalizedRect>(const Image&, const BallSearch&)> turfBall;
  std::function<std::optional<NormalizedRect>(const Image&, const BallSearch&)> aerialBall;
  std::function<CheckinBackdrop(const Image&, const NormalizedRect&, double)> backdrop;
  std::function<FocusAssessment(const Image&, const NormalizedRect&, const std::optional<NormalizedRect>&,
                                std::optional<double>, const SportsFocusConfig&)>
      subjectFocus;

  /// The real measures, the vision layer and the detector of `services`. A missing service answers
  /// nothing found.
  static ScenePerception real(const AnalysisServices& services);

  double sharpness(const Image& image, const NormalizedRect& region) const {
    return regionSharpness(image, region).sharpness;
  }
};

}  // namespace veltrim::SportsSubjectAnalyzer
