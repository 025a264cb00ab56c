/*
 * Runs the analysis of one photo from perception to the filled result. perceiveScene gathers the
 * evidence, analyze builds a player list from body candidates, poses and faces, and the target
 * selection is translated into indices into that list, around which the subject is assembled.
 * Since the later steps refer to players by index, the list must keep its order until the result
 * has been filled. When no target is chosen, withoutPlayers bases the verdict on the first salient
 * region or the centre of the image.
 */
#include "sports/scene/SportsSubjectAnalyzer.h"

#include <algorithm>

#include "sports/scene/SceneBalls.h"
#include "sports/scene/SceneEvidence.h"
#include "sports/scene/ScenePlayers.h"
#include "sports/scene/SubjectAssembly.h"
#include "sports/scene/TargetSelection.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

NormalizedRect fromVision(const vision::VisionRect& r) { return NormalizedRect::fromVision(r.x, r.y, r.width, r.height); }

/// The vision pass and the detector, then the turf and the balls.
SceneEvidence perceiveScene(const SceneContext& context) {
  SceneEvidence e;
  vision::VisionRequest request;
  request.humanRectangles = true;
  request.humanBodyPose = true;
  request.faceRectangles = true;
  request.faceCaptureQuality = true;
  request.attentionSaliency = true;
  const vision::VisionResults seen = context.perceive.vision(context.image, request);
  for (const auto& r : seen.humanRectangles) e.humanBoxes.push_back(fromVision(r));
  e.visionPoses = seen.humanBodyPoses;
  for (const auto& f : seen.faceRectangles) e.faces.push_back({fromVision(f.boundingBox), f.yaw, f.roll});
  for (const auto& f : seen.faceCaptureQuality) e.qualityFaces.push_back({fromVision(f.boundingBox), f.faceCaptureQuality});
  for (const auto& r : seen.salientObjects) e.salientBoxes.push_back(fromVision(r));

  e.detected = context.perceive.detector(context.image);
  // Without YOLO these lists are emptied, so the steps that read them find nothing and need no
  // check of their own; the ball then comes from the soccerBalls search below.
  if (!e.detected.usedYOLO) {
    e.detected.persons.clear();
    e.detected.balls.clear();
    e.detected.chairsAndBenches.clear();
  }
  // Returns after the detector because the check-in steps still use its persons. The turf ratio
  // and ball fields keep their initial values in this mode.
  if (context.mode == SportsSubjectMode::checkinBackdrop) return e;
  e.turfRatio = context.perceive.turfRatio(context.image);
  if (!e.detected.balls.empty())
    e.activeBall = pickActiveMatchBall(context.image, e.detected.balls, e.detected.chairsAndBenches, context.perceive);
  // An active match ball becomes the sole candidate. The other search takes the salient boxes, so
  // they must have been converted by now.
  e.ballCandidates = e.activeBall ? std::vector<NormalizedRect>{*e.activeBall}
                                  : context.perceive.soccerBalls(context.image, e.salientBoxes);
  return e;
}

/// The positions in `players` of the selection's players, which come back unchanged: each is
/// given the first position of an equal player not given yet, so equal players stay distinct.
SelectionLists indicesOf(const std::vector<DetectedPlayer>& players, const TargetSelection& selection) {
  // Shared by both place calls. With players A, B, A, targets {A} and bystanders {B, A} become {0}
  // and {1, 2}; separate flags would give position 0 to both lists.
  std::vector<bool> used(players.size(), false);
  auto place = [&](const std::vector<DetectedPlayer>& chosen, std::vector<std::size_t>& out) {
    for (const DetectedPlayer& p : chosen)
      for (std::size_t i = 0; i < players.size(); ++i)
        if (!used[i] && players[i] == p) {
          // A player that had been modified by the selection would equal none of the entries and
          // drop out without notice.
          used[i] = true;
          out.push_back(i);
          break;
        }
  };
  SelectionLists lists;
  place(selection.targets, lists.targets);
  place(selection.bystanders, lists.bystanders);
  return lists;
}

SportsSceneAnalysis withoutPlayers(const SceneContext& context, const SceneEvidence& evidence,
                                   const SportsSubjectConfig& subjectConfig, const SportsFocusConfig& focusConfig,
                                   SportsSceneAnalysis result) {
  // The region serves as both body and head box, and its top and bottom become the head and feet
  // lines.
  if (subjectConfig.fallbackToSaliency && !evidence.salientBoxes.empty()) {
    const NormalizedRect s = evidence.salientBoxes.front();
    result.focus = context.perceive.subjectFocus(context.image, s, s, std::nullopt, focusConfig);
    result.targetSubjectBox = s;
    result.targetHeadTopY = s.top;
    result.targetFeetBottomY = s.bottom;
    result.usedSaliencyFallback = true;
    return result;
  }
  // The middle half of both sides. No subject box is set on this path, and the head and feet lines
  // keep their defaults of 0 and 1.
  const auto centre = context.perceive.regionSharpness(context.image, {0.25, 0.25, 0.75, 0.75});
  const double s = centre.sharpness;
  const FocusGrade grade = s >= focusConfig.sharpThreshold  ? FocusGrade::sharp
                           : s >= focusConfig.softThreshold ? FocusGrade::soft
                                                            : FocusGrade::outOfFocus;
  // The one measured value fills head, body, combined sharpness and score. Background is 0 and
  // both flags are false, so the grade rests on the two thresholds alone.
  result.focus = FocusAssessment{s, s, s, 0, std::nullopt, centre.directionalRatio, false, false, s, grade};
  return result;
}

}  // namespace

SportsSceneAnalysis analyze(const Image& image, const SportsSubjectConfig& subjectConfig,
                            const SportsFocusConfig& focusConfig, const ScenePerception& perception) {
  const SceneContext context{image, perception, subjectConfig.subjectMode};
  SportsSceneAnalysis result;
  result.imageWidth = image.width();
  result.imageHeight = image.height();
  // The divisor is at least 1, so an image without height gives a finite aspect.
  result.imageAspect = static_cast<double>(image.width()) / std::max(image.height(), 1);

  const SceneEvidence evidence = perceiveScene(context);
  result.salientBoxes = evidence.salientBoxes;

  PlayerList list;
  // One flag per detected face, at the same index as in evidence.faces; it has to be sized before
  // the list is handed to the steps below.
  list.faceMatched.assign(evidence.faces.size(), false);
  addCandidatePlayers(context, evidence, bodyCandidates(evidence), list);
  addPosePlayers(context, evidence, list);
  addFacePlayers(context, evidence, list);

  const TargetSelection chosen = selectTargetPlayers(list.players, subjectConfig, evidence.activeBall.has_value());
  const SelectionLists selection = indicesOf(list.players, chosen);
  // Leaves before the front() calls, which need a target. allPlayers is not filled on this path
  // and stays empty along with targetPlayers.
  if (selection.targets.empty()) return withoutPlayers(context, evidence, subjectConfig, focusConfig, std::move(result));

  SubjectState state = assembleSubject(context, evidence, list, selection);
  // Tested on the assembled box, so widening counts: five targets in a box from 0.2 to 0.8 are 0.6
  // wide, and the ball is then left out of the framing.
  const bool wideGroup = state.targets.size() >= 5 && state.box.width() >= 0.58;
  if (context.mode != SportsSubjectMode::checkinBackdrop && !wideGroup)
    bringBallNearSubject(context, evidence, list, selection, state);

  const DetectedPlayer& primary = list.players[state.targets.front()];
  result.focus = perception.subjectFocus(image, primary.bodyBox, primary.headBox, primary.faceCaptureQuality, focusConfig);
  // Copied in the order of state.targets, which keeps the primary first in the result.
  for (std::size_t i : state.targets) result.targetPlayers.push_back(list.players[i]);
  for (std::size_t i : state.bystanders) result.bystanderBoxes.push_back(list.players[i].bodyBox);
  result.targetFacingDirection = primary.facingDirection;
  // Moved after the last use of an index into list.players, since the vector's content cannot be
  // relied on afterwards.
  result.allPlayers = std::move(list.players);
  result.targetSubjectBox = state.box;
  result.targetHeadTopY = state.headLine;
  result.targetFeetBottomY = state.feetLine;
  result.backdropBox = state.backdropBox;
  result.protectedOverheadBox = state.protectedOverheadBox;
  return result;
}

SportsSceneAnalysis analyze(const Image& image, const SportsSubjectConfig& subjectConfig,
                            const SportsFocusConfig& focusConfig, const AnalysisServices& services) {
  // The temporary perception lives until the inner call returns, so the context may refer to it
  // throughout the analysis.
  return analyze(image, subjectConfig, focusConfig, ScenePerception::real(services));
}

}  // namespace veltrim::SportsSubjectAnalyzer
