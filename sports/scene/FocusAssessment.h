#pragma once
// The focus verdict of one sports photo, built by the focus evaluation. No file or response carries
// it whole (the auto-crop result copies six of its fields), but it reads and writes like any record.
#include <optional>
#include <tuple>

#include "platform/json/JsonCodec.h"
#include "sports/scene/FocusGrade.h"

namespace veltrim {

struct FocusAssessment {
  double headSharpness = 0;        ///< in the subject's head region
  double bodySharpness = 0;        ///< in the subject's body region
  double subjectSharpness = 0;     ///< head weighted above body, the face capture quality blended in
  double backgroundSharpness = 0;  ///< around the subject
  std::optional<double> faceCaptureQuality;  ///< only when a face of the subject was measured
  /// How evenly detail is spread over directions: 1 when even, low for blur along one direction.
  double directionalBlurRatio = 1.0;
  bool backFocusDetected = false;   ///< the background is sharper than the subject
  bool motionBlurDetected = false;  ///< the subject is blurred along one direction
  double focusScore = 0;            ///< 0..1
  /// Has no declared default: every builder names it. The placeholder is the worst grade, so a
  /// verdict built without one never passes a focus gate.
  FocusGrade grade = FocusGrade::outOfFocus;

  bool operator==(const FocusAssessment&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("headSharpness", &FocusAssessment::headSharpness),
                      json::field("bodySharpness", &FocusAssessment::bodySharpness),
                      json::field("subjectSharpness", &FocusAssessment::subjectSharpness),
                      json::field("backgroundSharpness", &FocusAssessment::backgroundSharpness),
                      json::field("faceCaptureQuality", &FocusAssessment::faceCaptureQuality),
                      json::field("directionalBlurRatio", &FocusAssessment::directionalBlurRatio),
                      json::field("backFocusDetected", &FocusAssessment::backFocusDetected),
                      json::field("motionBlurDetected", &FocusAssessment::motionBlurDetected),
                      json::field("focusScore", &FocusAssessment::focusScore),
                      json::field("grade", &FocusAssessment::grade)};
  }
};

}  // namespace veltrim
