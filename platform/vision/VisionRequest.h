#pragma once
// What one pass of the vision layer over an image is asked for, and what it answers. One pass is
// the stand-in for one request handler performing several requests together: the requests share
// their work (faces are detected once for rectangles, landmarks and quality).
#include <optional>
#include <vector>

#include "platform/vision/FaceObservation.h"
#include "platform/vision/FeaturePrint.h"
#include "platform/vision/HumanBodyPose.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim::vision {

struct VisionRequest {
  bool faceRectangles = false;
  bool faceLandmarks = false;
  /// With input faces, the landmark request fits landmarks on these boxes instead of detecting
  /// faces: one result per box it can fit, in the input order, each keeping its input box.
  std::optional<std::vector<VisionRect>> landmarkInputFaces{};
  bool faceCaptureQuality = false;
  /// How many people the caller knows stand in the image, when it knows. With the model pack's
  /// face detector, the profile cascade that backs it up runs only when it found fewer faces.
  std::optional<std::size_t> peopleInView{};
  bool featurePrint = false;
  /// Whole bodies (not upper bodies only).
  bool humanRectangles = false;
  bool humanBodyPose = false;
  bool attentionSaliency = false;
  bool textRectangles = false;
};

struct VisionResults {
  /// Boxes with yaw and roll; no landmarks, no quality.
  std::vector<FaceObservation> faceRectangles{};
  /// Faces with landmarks (and yaw and roll). Without input faces, only the detected faces whose
  /// landmarks could be fitted (frontal enough): a face seen only in profile is a rectangle only.
  std::vector<FaceObservation> faceLandmarks{};
  /// Boxes with `faceCaptureQuality` (and yaw and roll), the same detection as the rectangles.
  std::vector<FaceObservation> faceCaptureQuality{};
  /// An embedding of the whole image passed in.
  std::optional<FeaturePrint> featurePrint{};
  std::vector<VisionRect> humanRectangles{};
  std::vector<HumanBodyPose> humanBodyPoses{};
  /// Attention-based salient regions, most salient first (at most a few).
  std::vector<VisionRect> salientObjects{};
  /// Lines or blocks of printed text.
  std::vector<VisionRect> textRectangles{};
};

}  // namespace veltrim::vision
