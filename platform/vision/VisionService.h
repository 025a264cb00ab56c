#pragma once
// The vision layer: the one interface through which every analysis asks for faces, landmarks,
// capture quality, Core Image faces, humans, body poses, saliency, text and feature prints.
// There is no process-wide instance: the command line makes one and hands it on; tests hand
// in a fake (platform/vision/fake).
//
// Frames at this boundary (the platform's own): every box and point a pass returns is in fractions
// of the image it was given, origin BOTTOM-LEFT, y up; landmark points are fractions of their face
// box, origin at the box's bottom-left; Core Image faces are in pixels, origin bottom-left.
//
// No operation throws: a missing data file, a failed detector or a degenerate image counts as
// "nothing found". Implementations may be called from several threads at once.
#include <memory>
#include <vector>

#include "platform/image/Image.h"
#include "platform/vision/CoreImageFace.h"
#include "platform/vision/VisionRequest.h"
#include "platform/vision/VisionSettings.h"

namespace veltrim::vision {

class VisionService {
 public:
  virtual ~VisionService() = default;

  /// One pass over an upright image with the requests asked for; the parts not asked for stay empty.
  virtual VisionResults perform(const Image& image, const VisionRequest& request) = 0;

  /// The Core Image style face detector (high accuracy) with eye-blink and smile, in detector order.
  virtual std::vector<CoreImageFace> coreImageFaces(const Image& image) = 0;
};

/// The implementation on dlib and OpenCV.
std::shared_ptr<VisionService> createVisionService(const VisionSettings& settings = {});

}  // namespace veltrim::vision
