#pragma once
// Carries one "cull" request to its response: every photo measured through the feature cache
// (at most three at a time), scored, cut into posing turns in capture order, burst pose outliers
// penalised, each turn's picks chosen, and the results assembled with a summary.
#include <map>
#include <string>
#include <vector>

#include "analysis/CheckinPoseAnalysis.h"
#include "culling/AnalyzedWorkItem.h"
#include "culling/CheckinFeatureCache.h"
#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "culling/PhotoAnalyzer.h"

namespace veltrim::CullerPipeline {

/// The run on `services` (photos loaded and measured by the standard photo analysis, the elapsed
/// time from its clock) through `cache`. Reports no failure: a photo that cannot be used becomes a
/// skipped result.
CullerResponse run(const CullerRequest& request, const AnalysisServices& services, CheckinFeatureCache& cache);

/// The same with the photos measured by `analyzer`.
CullerResponse run(const CullerRequest& request, const AnalysisServices& services, CheckinFeatureCache& cache,
                   const PhotoAnalyzer& analyzer);

/// The work of one photo: its cached features or a fresh measurement (stored back), then its
/// score. A photo that cannot be loaded comes back skipped with the loader's text as the reason.
AnalyzedWorkItem analyzeOne(const PhotoInput& input, const CullerConfig& config, CheckinFeatureCache& cache,
                            const PhotoAnalyzer& analyzer);

}  // namespace veltrim::CullerPipeline
