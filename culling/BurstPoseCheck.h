#pragma once
// The pipeline's check of one posing turn's frames against each other: a frame whose body pose
// stands out from the rest of its burst (a guest missing, arms flung wide, the group shifted
// sideways) is the one where someone moved, so its scores are lowered.
#include <map>
#include <string>
#include <vector>

#include "analysis/CheckinPoseAnalysis.h"
#include "culling/PhotoAnalysis.h"

namespace veltrim::CullerPipeline {

/// Lowers the scores of the frames of one turn (in turn order) whose body pose stands out from the
/// rest of their burst: fewer people than usual, arms spread wide, or shifted sideways. Needs three
/// frames with people; `poses` holds the pose verdicts under the members' `localId`s.
void applyBurstPoseCheck(std::vector<PhotoAnalysis>& members, const std::map<std::string, CheckinPoseAnalysis>& poses);

}  // namespace veltrim::CullerPipeline
