#pragma once
// The fusion of one face's measurements (landmark ratios, capture quality, head angles, the
// second detector's eye and smile flags, the deep models' signals) into its decisions. Pure.
#include <optional>

#include "analysis/DeepFaceSignals.h"
#include "analysis/FaceGeometry.h"
#include "analysis/FaceMeasurements.h"
#include "analysis/FusedFaceDecision.h"
#include "analysis/QualityConfig.h"

namespace veltrim::FaceAnalyzer {

/// The decisions of one face from what was measured of it. `deep` absent: no deep model could
/// measure the face. Of `config` only the blink detection switch and the eye-open threshold are
/// read.
FusedFaceDecision fuseFaceDecisions(const std::optional<DeepFaceSignals>& deep, const QualityConfig& config,
                                    const FaceMeasurements& measured);

}  // namespace veltrim::FaceAnalyzer
