#pragma once
// What the analyses ask of the person, ball and pose detector; `SportsYOLODetector` is the real
// one, tests put a scripted scene in its place.
#include "analysis/SportsYOLOScene.h"
#include "platform/image/Image.h"

namespace veltrim {

class PeopleDetector {
 public:
  virtual ~PeopleDetector() = default;

  /// Objects of the image (used as given) and, when `runPose`, body poses; without
  /// `lookForBalls` the second look for a small ball is left out. Safe from many threads at once;
  /// never throws.
  virtual SportsYOLOScene analyze(const Image& image, bool runPose, bool lookForBalls) = 0;
};

}  // namespace veltrim
