#include "culling/PhotoAnalyzer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "analysis/FaceAnalyzer.h"
#include "imaging/ImageLoader.h"

namespace veltrim {

ImageFeatureExtraction StandardPhotoAnalyzer::analyze(const std::string& filePath, const CullerConfig& config) const {
  // The loader clamps the size to 256..4096 itself; only keep a huge request value from wrapping
  // around on the way to int.
  const auto size = static_cast<int>(std::clamp<std::int64_t>(config.analysisMaxPixelSize,
                                                              std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));
  const Image image = ImageLoader::loadOrientedImage(filePath, size, services_.openImage);
  return FaceAnalyzer::analyze(image, config.quality, config.grouping.enabled, services_);
}

}  // namespace veltrim
