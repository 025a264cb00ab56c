#pragma once
// What was measured of one face before anything is decided: the landmark ratios and angles of the
// vision layer and the second (Core Image) detector's flags. The fusion of the decisions and the
// face's metrics both read it, so a measurement reaches them by name, never by position.
namespace veltrim::FaceAnalyzer {

struct FaceMeasurements {
  double relH = 0;              ///< face box height as a fraction of the image height
  double captureQuality = 0.5;  ///< the vision layer's, 0.5 when it gave none
  double leftEAR = 0, rightEAR = 0;
  double effectiveEAR = 0;  ///< the pick of the two eye ratios that the decisions trust
  double yaw = 0, roll = 0;  ///< radians
  double gaze = 0;           ///< the vision layer's pupil offset, less what the head turn explains
  double innerMAR = 0, outerMAR = 0;
  /// The second detector's face at this place; its three flags are all false without one.
  bool hasMatchedCI = false, ciLeftClosed = false, ciRightClosed = false, ciSmiling = false;
};

}  // namespace veltrim::FaceAnalyzer
