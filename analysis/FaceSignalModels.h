#pragma once
// What the check-in face analysis asks of the deep face models; `CheckinDeepFaceAnalyzer` is the
// real one, tests answer with signals of their own.
#include <optional>
#include <vector>

#include "analysis/DeepFaceSignals.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim {

class FaceSignalModels {
 public:
  virtual ~FaceSignalModels() = default;

  /// One face of the upright photo: its box (fractions, origin bottom-left), its roll, and the
  /// eye contours the vision layer found (photo pixels, origin bottom-left). Absent when no model
  /// could measure the face. Safe from many threads at once; never throws.
  virtual std::optional<DeepFaceSignals> analyzeFace(const Image& image, const vision::VisionRect& faceBoxVision,
                                                     double rollRadians,
                                                     const std::vector<vision::VisionPoint>& leftEyePoints,
                                                     const std::vector<vision::VisionPoint>& rightEyePoints) = 0;
};

}  // namespace veltrim
