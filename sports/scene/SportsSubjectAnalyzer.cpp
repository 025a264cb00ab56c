#include "sports/scene/SportsSubjectAnalyzer.h"

#include <algorithm>

namespace veltrim::SportsSubjectAnalyzer {

// Placeholder until the assembly of the analysis lands: the image's size and nothing found.
SportsSceneAnalysis analyze(const Image& image, const SportsSubjectConfig&, const SportsFocusConfig&,
                            const AnalysisServices&) {
  SportsSceneAnalysis scene;
  scene.imageWidth = image.width();
  scene.imageHeight = image.height();
  scene.imageAspect = static_cast<double>(image.width()) / std::max(image.height(), 1);
  return scene;
}

}  // namespace veltrim::SportsSubjectAnalyzer
