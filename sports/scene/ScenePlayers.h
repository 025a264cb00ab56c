#pragma once
// The players of a scene: body candidates from the detector's persons and the vision layer's
// human rectangles, each given a pose, a face, its sharpness, saliency and ball closeness; then
// the people only a body pose shows, then the faces no player's body covers.
#include <optional>
#include <utility>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "sports/scene/SceneEvidence.h"

namespace veltrim::SportsSubjectAnalyzer {

struct BodyCandidate {
  NormalizedRect box;
  bool fromYOLO = false;
};

/// A vision body pose read as a plausible body.
struct ParsedPose {
  NormalizedRect box;
  std::optional<std::pair<double, double>> headCenter;
  double headTop = 0;
  double feetBot = 1;
  long ptsCount = 0;
  bool isHorizontal = false;
  bool hasTorso = false;
};

std::vector<BodyCandidate> bodyCandidates(const SceneEvidence& evidence);

/// Appends one player and one seated-or-bench mark per candidate.
void addCandidatePlayers(const SceneContext& context, const SceneEvidence& evidence,
                         const std::vector<BodyCandidate>& candidates, PlayerList& list);

/// Nothing when the pose shows no plausible body.
std::optional<ParsedPose> parseVisionPose(const vision::HumanBodyPose& pose);

/// Merges the vision poses into the candidate players or adds players of their own.
void addPosePlayers(const SceneContext& context, const SceneEvidence& evidence, PlayerList& list);

/// A player for every face of at least 0.03 height that no player's body holds.
void addFacePlayers(const SceneContext& context, const SceneEvidence& evidence, PlayerList& list);

}  // namespace veltrim::SportsSubjectAnalyzer
