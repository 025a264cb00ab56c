#pragma once
// Above a group posing at a check-in: the printed text that must stay inside any crop (the
// protected overhead box) and the bright backdrop panel itself (the backdrop box), so that a crop
// can frame the whole backdrop with the group in it.
#include <optional>

#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionService.h"

namespace veltrim::SportsSubjectAnalyzer {

/// Either box may be absent independently: text without a panel, a panel without text.
struct CheckinBackdrop {
  std::optional<NormalizedRect> backdropBox;
  std::optional<NormalizedRect> protectedOverheadBox;
};

/// `groupBox` is the group's subject box and `groupHeadTopY` its head line. The text comes from
/// `service`'s text detector. Never fails: what a step cannot find is absent.
CheckinBackdrop detectCheckinBackdropAndText(const Image& image, const NormalizedRect& groupBox, double groupHeadTopY,
                                             vision::VisionService& service);

}  // namespace veltrim::SportsSubjectAnalyzer
