#pragma once
// Bursts of near-identical frames in an auto-crop run: photos taken close together in time form one
// burst, and only its sharpest cropped frames keep their crop.
#include <vector>

#include "sports/SportsPhotoInput.h"
#include "sports/SportsPhotoResult.h"
#include "sports/scene/SportsFocusConfig.h"

namespace veltrim::SportsPipeline {

/// One analysed photo of an auto-crop run.
struct EvaluatedSportsItem {
  SportsPhotoInput input;
  SportsPhotoResult result;  ///< rewritten by the burst filter
};

/// Numbers the bursts of the photos that are not "skipped" (in capture order, from 1) and turns
/// every cropped member beyond the burst's max(1, burstKeepTopCount) sharpest into
/// "burstRejected", its crop kept but no longer to be applied. The list keeps its order.
void applyBurstBestFocusFilter(std::vector<EvaluatedSportsItem>& items, const SportsFocusConfig& focusConfig);

}  // namespace veltrim::SportsPipeline
