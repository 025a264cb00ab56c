/*
 * Binds each perception member to a concrete measurement, so scene code calls one set of functions
 * without knowing which service or pixel search answers. The closures that need a service check it
 * on each call, and the turf search receives a second set that carries region sharpness alone.
 */
#include "sports/scene/ScenePerception.h"

#include "sports/scene/AerialBall.h"
#include "sports/scene/SceneBalls.h"

namespace veltrim::SportsSubjectAnalyzer {

ScenePerception ScenePerception::real(const AnalysisServices& services) {
  ScenePerception p;
  // Held by the closures as shared pointers, so they stay valid after the caller's services object
  // is gone.
  const std::shared_ptr<vision::VisionService> vision = services.vision;
  const std::shared_ptr<PeopleDetector> people = services.people;
  p.vision = [vision](const Image& image, const vision::VisionRequest& request) {
    return vision ? vision->perform(image, request) : vision::VisionResults{};
  };
  p.detector = [people](const Image& image) {
    return people ? people->analyze(image, /*runPose=*/true, /*lookForBalls=*/true) : SportsYOLOScene::empty();
  };
  p.regionSharpness = [](const Image& image, const NormalizedRect& region) {
    return SportsFocusEvaluator::measureRegionSharpness(image, region);
  };
  p.turfRatio = measureTurfRatio;
  p.soccerBalls = detectSoccerBalls;
  p.aerialBall = [](const Image& image, const BallSearch& s) {
    return detectAerialBallInCorridor(image, s.corridor, s.minSharpness, s.minBallHeight, s.maxBallHeight,
                                      s.playerBoxes);
  };
  p.backdrop = [vision](const Image& image, const NormalizedRect& group, double headTop) {
    return vision ? detectCheckinBackdropAndText(image, group, headTop, *vision) : CheckinBackdrop{};
  };
  p.subjectFocus = SportsFocusEvaluator::evaluateSubjectFocus;
  // The turf search measures its candidates with this set's region sharpness.
  p.turfBall = [sharpness = p.regionSharpness](const Image& image, const BallSearch& s) {
    // Only regionSharpness is filled here; calling another std::function member of measure would
    // throw std::bad_function_call.
    ScenePerception measure;
    measure.regionSharpness = sharpness;
    return detectCircularTurfBallInCorridor(image, s, measure);
  };
  return p;
}

}  // namespace veltrim::SportsSubjectAnalyzer
