#pragma once
// The data files behind the vision layer, each loaded on first use. The shape model (about 100 MB)
// is loaded once per process and shared read-only; cascade classifiers and dlib's HOG detector
// keep scratch state while they run, so every thread gets its own; the model pack's detectors are
// loaded once per process and folder. A file that is missing or does not load gives a null handle,
// remembered, and the operation that needs it finds nothing (or falls back, for the pack's).
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <memory>
#include <opencv2/objdetect.hpp>
#include <string>

#include "platform/vision/detail/PackBodyPose.h"
#include "platform/vision/detail/PackFaceDetector.h"
#include "platform/vision/detail/PackFaceMesh.h"
#include "platform/vision/detail/PackTextDetector.h"
#include "platform/vision/VisionSettings.h"

namespace veltrim::vision {

class VisionResources {
 public:
  explicit VisionResources(VisionSettings settings) : settings_(std::move(settings)) {}

  const VisionSettings& settings() const { return settings_; }
  /// The shared 68-point shape model, or null.
  std::shared_ptr<const dlib::shape_predictor> shapePredictor() const;
  /// This thread's cascade of the given file in the cascade folder, or null.
  cv::CascadeClassifier* cascade(const std::string& fileName) const;
  /// This thread's HOG face detector, or null when it is turned off.
  dlib::frontal_face_detector* hogFaceDetector() const;
  /// The model pack's detectors, shared by every thread (each null without its folder).
  std::shared_ptr<const PackFaceDetector> packFaceDetector() const;
  std::shared_ptr<const PackBodyPose> packBodyPose() const;
  std::shared_ptr<const PackFaceMesh> packFaceMesh() const;
  std::shared_ptr<const PackTextDetector> packTextDetector() const;

 private:
  VisionSettings settings_;
};

}  // namespace veltrim::vision
