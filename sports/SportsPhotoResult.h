#pragma once
// The outcome for one photo of an auto-crop run. A field the run does not fill keeps the default
// below, which is what a skipped video writes apart from its status and reason. The six optional
// keys are written only with a value: the crop keys only on "cropped" and "burstRejected" results,
// "skipReason" only on "skipped" ones.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/geometry/NormalizedRect.h"
#include "platform/json/JsonCodec.h"
#include "sports/scene/FocusGrade.h"

namespace veltrim {

struct SportsPhotoResult {
  // The status words.
  static constexpr const char* cropped = "cropped";              ///< a crop was proposed
  static constexpr const char* skipped = "skipped";              ///< not analysed, or no subject
  static constexpr const char* focusRejected = "focusRejected";  ///< the focus gate refused the grade
  static constexpr const char* burstRejected = "burstRejected";  ///< a crop its burst does not keep

  std::string localId;
  std::string status;
  FocusGrade focusGrade = FocusGrade::outOfFocus;
  double focusScore = 0;
  double subjectSharpness = 0;
  double backgroundSharpness = 0;
  bool backFocusDetected = false;
  bool motionBlurDetected = false;
  std::int64_t detectedPlayerCount = 0;
  std::int64_t burstClusterId = 0;  ///< numbered from 1 by the burst filter; 0 when it did not place the photo
  bool shouldApplyCrop = false;
  std::optional<double> rawCropLeft;  ///< the proposed crop, raw coordinates
  std::optional<double> rawCropTop;
  std::optional<double> rawCropRight;
  std::optional<double> rawCropBottom;
  std::optional<NormalizedRect> displayCrop;  ///< the proposed crop, display coordinates
  double recommendedCropAngle = 0;  ///< degrees; 0 when the tilt is not verified
  bool allowPerspectiveUpright = false;
  bool tiltWasSanitized = false;  ///< the photo's own straightening or perspective is to be replaced
  double edgeClutterScore = 0;    ///< clutter left in the chosen crop; 0 for wide or backdrop styles
  bool hasResidualEdgeClutter = false;
  std::optional<std::string> skipReason;

  bool operator==(const SportsPhotoResult&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("localId", &SportsPhotoResult::localId),
                      json::field("status", &SportsPhotoResult::status),
                      json::field("focusGrade", &SportsPhotoResult::focusGrade),
                      json::field("focusScore", &SportsPhotoResult::focusScore),
                      json::field("subjectSharpness", &SportsPhotoResult::subjectSharpness),
                      json::field("backgroundSharpness", &SportsPhotoResult::backgroundSharpness),
                      json::field("backFocusDetected", &SportsPhotoResult::backFocusDetected),
                      json::field("motionBlurDetected", &SportsPhotoResult::motionBlurDetected),
                      json::field("detectedPlayerCount", &SportsPhotoResult::detectedPlayerCount),
                      json::field("burstClusterId", &SportsPhotoResult::burstClusterId),
                      json::field("shouldApplyCrop", &SportsPhotoResult::shouldApplyCrop),
                      json::field("rawCropLeft", &SportsPhotoResult::rawCropLeft),
                      json::field("rawCropTop", &SportsPhotoResult::rawCropTop),
                      json::field("rawCropRight", &SportsPhotoResult::rawCropRight),
                      json::field("rawCropBottom", &SportsPhotoResult::rawCropBottom),
                      json::field("displayCrop", &SportsPhotoResult::displayCrop),
                      json::field("recommendedCropAngle", &SportsPhotoResult::recommendedCropAngle),
                      json::field("allowPerspectiveUpright", &SportsPhotoResult::allowPerspectiveUpright),
                      json::field("tiltWasSanitized", &SportsPhotoResult::tiltWasSanitized),
                      json::field("edgeClutterScore", &SportsPhotoResult::edgeClutterScore),
                      json::field("hasResidualEdgeClutter", &SportsPhotoResult::hasResidualEdgeClutter),
                      json::field("skipReason", &SportsPhotoResult::skipReason)};
  }
};

}  // namespace veltrim
