#pragma once
// The whole scene analysis of one sports photo: players, targets and bystanders by the subject
// mode, the subject box, the salient fallback, the check-in backdrop and the focus verdict.
#include "analysis/AnalysisServices.h"
#include "platform/image/Image.h"
#include "sports/scene/ScenePerception.h"
#include "sports/scene/SportsFocusConfig.h"
#include "sports/scene/SportsSceneAnalysis.h"
#include "sports/scene/SportsSubjectConfig.h"

namespace veltrim::SportsSubjectAnalyzer {

/// One upright image as the image loader returns it, perceived through `services` (its vision
/// layer and people detector). Never fails: what a step cannot find counts as nothing found.
/// Holds no state: several photos may be analysed at once.
SportsSceneAnalysis analyze(const Image& image, const SportsSubjectConfig& subjectConfig,
                            const SportsFocusConfig& focusConfig, const AnalysisServices& services);

/// The same through an explicit perception (tests script any part of it).
SportsSceneAnalysis analyze(const Image& image, const SportsSubjectConfig& subjectConfig,
                            const SportsFocusConfig& focusConfig, const ScenePerception& perception);

}  // namespace veltrim::SportsSubjectAnalyzer
