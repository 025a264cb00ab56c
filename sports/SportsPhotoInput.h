#pragma once
// One photo of an auto-crop request. Every key but the three existing-correction ones is required on
// reading, those with a constructor default too.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct SportsPhotoInput {
  std::string localId;  ///< copied into the photo's result
  std::string filePath;
  std::string fileName;  ///< orders photos of equal capture time in the burst filter
  double captureTimestamp = 0;  ///< seconds; only differences are used
  std::string orientation = "AB";  ///< two-letter orientation code of the stored image
  bool alreadyCropped = false;     ///< carried with the photo, read by no decision
  std::int64_t existingRating = 0;  ///< carried with the photo, read by no decision
  bool isVideo = false;  ///< true: a "skipped" result with reason "video_skipped"
  // The photo's current corrections; they decide whether the system's angle replaces them.
  std::optional<double> existingCropAngle;  ///< degrees
  std::optional<std::int64_t> existingPerspectiveUpright;  ///< 0 means none
  std::optional<double> existingPerspectiveRotate;

  bool operator==(const SportsPhotoInput&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("localId", &SportsPhotoInput::localId),
                      json::field("filePath", &SportsPhotoInput::filePath),
                      json::field("fileName", &SportsPhotoInput::fileName),
                      json::field("captureTimestamp", &SportsPhotoInput::captureTimestamp),
                      json::field("orientation", &SportsPhotoInput::orientation),
                      json::field("alreadyCropped", &SportsPhotoInput::alreadyCropped),
                      json::field("existingRating", &SportsPhotoInput::existingRating),
                      json::field("isVideo", &SportsPhotoInput::isVideo),
                      json::field("existingCropAngle", &SportsPhotoInput::existingCropAngle),
                      json::field("existingPerspectiveUpright", &SportsPhotoInput::existingPerspectiveUpright),
                      json::field("existingPerspectiveRotate", &SportsPhotoInput::existingPerspectiveRotate)};
  }
};

}  // namespace veltrim
