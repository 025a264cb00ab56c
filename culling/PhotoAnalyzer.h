#pragma once
// Loading and measuring one photo of a cull: the pipeline's one way to pixels, so that its tests
// can hand it measurements of their own.
#include <string>

#include "analysis/AnalysisServices.h"
#include "analysis/ImageFeatureExtraction.h"
#include "culling/CullerConfig.h"

namespace veltrim {

class PhotoAnalyzer {
 public:
  virtual ~PhotoAnalyzer() = default;

  /// The photo at `filePath` loaded at `config.analysisMaxPixelSize` and measured with
  /// `config.quality`, with feature prints when `config.grouping.enabled`. Throws ImageLoadError
  /// when the photo cannot be loaded. Called from several analyses at once; the image is released
  /// before it returns.
  virtual ImageFeatureExtraction analyze(const std::string& filePath, const CullerConfig& config) const = 0;

};

/// The image loader followed by the check-in face analysis, on `services` (which must outlive it).
class StandardPhotoAnalyzer : public PhotoAnalyzer {
 public:
  explicit StandardPhotoAnalyzer(const AnalysisServices& services) : services_(services) {}
  ImageFeatureExtraction analyze(const std::string& filePath, const CullerConfig& config) const override;

 private:
  const AnalysisServices& services_;
};

}  // namespace veltrim
