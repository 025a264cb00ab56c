#pragma once
#include <string>

#include "platform/geometry/NormalizedRect.h"

namespace veltrim {

/// One object the detector found: a person, bench, sports ball or chair.
struct YOLODetection {
  int classId = 0;    ///< COCO 80-class id: 0, 13, 32 or 56
  std::string label;  ///< "person", "bench", "sports_ball" or "chair"
  double confidence = 0;
  NormalizedRect box;  ///< clamped to the image
};

}  // namespace veltrim
