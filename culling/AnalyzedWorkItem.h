#pragma once
// One analysed (or unloadable) photo inside a cull run; never written anywhere.
#include <optional>
#include <utility>
#include <vector>

#include "analysis/CheckinPoseAnalysis.h"
#include "analysis/FeaturePrintBox.h"
#include "analysis/ImageFeatureExtraction.h"
#include "culling/PhotoAnalysis.h"
#include "culling/PhotoInput.h"

namespace veltrim {

struct AnalyzedWorkItem {
  PhotoInput input;
  PhotoAnalysis analysis;  ///< scores and decision so far; skipped when the photo could not be loaded
  std::optional<FeaturePrintBox> scenePrint;
  std::optional<FeaturePrintBox> faceGroupPrint;
  std::optional<FeaturePrintBox> faceIdentityPrint;
  std::vector<double> outfitHistogram;  ///< empty when not measured
  double groupSpanWidth = 0;
  CheckinPoseAnalysis poseAnalysis;

  /// The photo's item from its scores and what the clustering reads of its features.
  static AnalyzedWorkItem of(PhotoInput input, PhotoAnalysis analysis, ImageFeatureExtraction&& features) {
    return {std::move(input),
            std::move(analysis),
            std::move(features.scenePrint),
            std::move(features.faceGroupPrint),
            std::move(features.faceIdentityPrint),
            std::move(features.outfitHistogram),
            features.groupSpanWidth,
            std::move(features.poseAnalysis)};
  }
};

}  // namespace veltrim
