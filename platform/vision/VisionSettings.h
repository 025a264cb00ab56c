#pragma once
// Where the vision layer finds its data files. A file that is missing or unreadable makes the
// operations that need it find nothing; it is never an error.
#include <string>

namespace veltrim::vision {

struct VisionSettings {
  /// OpenCV's Haar cascades (opencv-data).
  std::string haarCascadeDir = "/usr/share/opencv4/haarcascades";
  /// dlib's 68-point face shape model (libdlib-data).
  std::string shapePredictorPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
  /// The extremal-region text classifiers (trained_classifierNM1.xml, trained_classifierNM2.xml)
  /// that opencv-doc ships with its examples.
  std::string textClassifierDir = "/usr/share/doc/opencv-doc/examples/text";
  /// dlib's HOG face detector is built in; off only to compare detectors.
  bool useHogFaceDetector = true;
  /// The folder holding the model pack's "FaceDetector.mlmodelc", "FaceMeshBlendshapes.mlmodelc",
  /// "SportsPose.mlmodelc" and "TextDetector.mlmodelc" (tools/modelpack); empty: the plug-in
  /// bundle's "Resources", found as the model holders find theirs. Without them faces come from
  /// HOG and the cascades, head angles and pupils from the 68-point shape, text from the
  /// extremal-region classifiers, and there are no body poses.
  std::string modelPackDir{};
  /// False: no model pack whatever is installed, so the Debian-only path can be run (and tested)
  /// wherever the tool starts.
  bool useModelPack = true;
};

}  // namespace veltrim::vision
